#include "ports/ftdi/ftdi_protocol.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace ostrel {

namespace {

constexpr std::uint8_t kVendorOut = 0x40;  // vendor request, device recipient, host to device
constexpr std::uint8_t kVendorIn = 0xc0;   // the same, device to host

// A device descriptor is 18 bytes; idVendor and idProduct are at 8 and 10.
constexpr std::size_t kDeviceDescriptorSize = 18;

// A vendor request to the chip's port: the bytes moved, or -1 with errno set.
int VendorRequest(DeviceSystem& system, int fd, std::uint8_t type, FtdiRequest request,
                  std::uint16_t value, std::uint8_t* data, std::uint16_t length) {
    usbdevfs_ctrltransfer transfer{};
    transfer.bRequestType = type;
    transfer.bRequest = static_cast<std::uint8_t>(request);
    transfer.wValue = value;
    transfer.wIndex = kFtdiPort;
    transfer.wLength = length;
    transfer.timeout = kUsbTimeoutMs;
    transfer.data = data;
    return system.Ioctl(fd, USBDEVFS_CONTROL, &transfer);
}

}  // namespace

int FtdiCommand(DeviceSystem& system, int fd, FtdiRequest request, std::uint16_t value) {
    return VendorRequest(system, fd, kVendorOut, request, value, nullptr, 0) < 0 ? errno : 0;
}

int FtdiReadPins(DeviceSystem& system, int fd, std::uint8_t& pins) {
    std::uint8_t byte = 0;
    const int length = VendorRequest(system, fd, kVendorIn, FtdiRequest::ReadPins, 0, &byte, 1);
    if (length < 0)
        return errno;
    if (length < 1)
        return EIO;
    pins = byte;
    return 0;
}

int FtdiWritePins(DeviceSystem& system, int fd, std::uint8_t pins) {
    std::uint8_t byte = pins;
    usbdevfs_bulktransfer transfer{};
    transfer.ep = kFtdiBulkOut;
    transfer.len = 1;
    transfer.timeout = kUsbTimeoutMs;
    transfer.data = &byte;
    const int sent = system.Ioctl(fd, USBDEVFS_BULK, &transfer);
    if (sent < 0)
        return errno;
    return sent < 1 ? EIO : 0;
}

int UsbDeviceIds(DeviceSystem& system, int fd, std::uint16_t& vendor, std::uint16_t& product) {
    // A usbfs node reads as the device's descriptors, the device descriptor first.
    std::uint8_t descriptor[kDeviceDescriptorSize] = {};
    const long length = system.Read(fd, descriptor, sizeof descriptor);
    if (length < 0)
        return errno;
    if (length < static_cast<long>(sizeof descriptor))
        return EIO;
    vendor = static_cast<std::uint16_t>(descriptor[8] | descriptor[9] << 8);
    product = static_cast<std::uint16_t>(descriptor[10] | descriptor[11] << 8);
    return 0;
}

int UsbInterfaceDriver(DeviceSystem& system, int fd, unsigned interface, std::string& driver) {
    usbdevfs_getdriver query{};
    query.interface = interface;
    if (system.Ioctl(fd, USBDEVFS_GETDRIVER, &query) < 0)
        return errno;
    query.driver[sizeof query.driver - 1] = '\0';
    driver = query.driver;
    return 0;
}

int UsbDisconnectDriver(DeviceSystem& system, int fd, unsigned interface) {
    usbdevfs_ioctl command{};
    command.ifno = static_cast<int>(interface);
    command.ioctl_code = USBDEVFS_DISCONNECT;
    command.data = nullptr;
    return system.Ioctl(fd, USBDEVFS_IOCTL, &command) < 0 ? errno : 0;
}

int UsbClaimInterface(DeviceSystem& system, int fd, unsigned interface) {
    unsigned number = interface;
    return system.Ioctl(fd, USBDEVFS_CLAIMINTERFACE, &number) < 0 ? errno : 0;
}

}  // namespace ostrel
