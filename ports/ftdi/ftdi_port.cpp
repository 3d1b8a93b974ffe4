#include "ports/ftdi/ftdi_port.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/io.h"
#include "base/runtime_error.h"
#include "ports/device_access.h"
#include "ports/ftdi/ftdi_protocol.h"
#include "ports/port_request.h"

namespace ostrel {

namespace {

constexpr const char* kRuleFile = "/etc/udev/rules.d/70-ostrel-ftdi.rules";

std::string BoardName(const FtdiDevice& board) {
    return "FTDI board " + board.serial;
}

// A node that is gone; the device behind a node that is gone.
bool NodeGone(int err) {
    return err == ENOENT || err == ENODEV || err == ENXIO;
}
bool DeviceGone(int err) {
    return err == ENODEV || err == ENXIO || err == ESHUTDOWN || err == EPROTO;
}

[[noreturn]] void ThrowUnplugged(const FtdiDevice& board) {
    throw RuntimeError(ErrorCode::DeviceUnavailable,
                       BoardName(board) + " (" + board.node +
                           ") was unplugged: plug it in again and restart Ostrel.");
}

int OpenNode(DeviceSystem& system, const FtdiDevice& board) {
    const int fd =
        RetryOnInterrupt([&] { return system.Open(board.node.c_str(), O_RDWR | O_CLOEXEC); });
    if (fd >= 0)
        return fd;
    const int err = errno;
    if (err == EACCES || err == EPERM || err == EROFS)
        throw RuntimeError(ErrorCode::PermissionDenied, FtdiPermissionDetail(board));
    if (NodeGone(err))
        ThrowUnplugged(board);
    ThrowSystemError(err, "Cannot open " + board.node + " (" + BoardName(board) + ")");
}

}  // namespace

std::string FtdiPermissionDetail(const FtdiDevice& board) {
    return DescribeRefusedOpen(board.node).refused + " It is " + BoardName(board) +
           ". To give the user logged in at the machine this board, and no other, put this "
           "line in " +
           kRuleFile +
           ", run `sudo udevadm control --reload`, then unplug the board and plug it in again: " +
           FtdiUdevRule(board.serial);
}

FtdiPort::FtdiPort(FtdiDevice board, DeviceOptions options)
    : m_board(std::move(board)),
      m_system(options.system ? *options.system : SystemDevice()),
      m_fd(OpenNode(m_system, m_board),
           [system = &m_system](int fd) { return system->Close(fd); }) {
    std::uint16_t vendor = 0, product = 0;
    if (const int err = UsbDeviceIds(m_system, m_fd.get(), vendor, product); err != 0)
        Fail(err, "Reading the device descriptor");
    // The node's number may have passed to another device since the listing.
    if (vendor != kFtdiVendor || product != kFt232rProduct) {
        char ids[16];
        std::snprintf(ids, sizeof ids, "%04x:%04x", vendor, product);
        throw RuntimeError(ErrorCode::DeviceUnavailable,
                           m_board.node + " is a " + ids + " device, not " + BoardName(m_board) +
                               " (0403:6001): it was unplugged. Plug it in again and restart "
                               "Ostrel.");
    }
    std::string driver;
    const int asked = UsbInterfaceDriver(m_system, m_fd.get(), kFtdiInterface, driver);
    if (asked != 0 && asked != ENODATA)
        Fail(asked, "Asking which driver holds the interface");
    if (asked == 0 && driver == "usbfs") {
        throw RuntimeError(ErrorCode::DeviceUnavailable,
                           "Another program holds " + BoardName(m_board) + " (" + m_board.node +
                               "): end it, or ask for another port.");
    }
    // Taking the interface from the serial driver (ftdi_sio) unbinds that
    // driver from this one interface only; the device, and every other
    // device the driver serves, stay as they are.
    if (asked == 0) {
        if (const int err = UsbDisconnectDriver(m_system, m_fd.get(), kFtdiInterface);
            err != 0 && err != ENODATA)
            Fail(err, "Taking the board from its driver " + driver);
    }
    if (const int err = UsbClaimInterface(m_system, m_fd.get(), kFtdiInterface); err != 0) {
        if (err == EBUSY) {
            throw RuntimeError(ErrorCode::DeviceUnavailable,
                               "Another program or driver holds " + BoardName(m_board) + " (" +
                                   m_board.node + "): end it, or ask for another port.");
        }
        Fail(err, "Claiming the interface");
    }
    // Entering bit-bang mode drives the pins from the chip's output latch;
    // sending the pins as they were read keeps them where they are.
    std::uint8_t pins = 0;
    if (const int err = FtdiReadPins(m_system, m_fd.get(), pins); err != 0)
        Fail(err, "Reading the pins");
    if (const int err = FtdiCommand(m_system, m_fd.get(), FtdiRequest::Reset, 0); err != 0)
        Fail(err, "Resetting the chip");
    // Asynchronous bit-bang: each byte drives the pins as it arrives, and
    // nothing has to be read back from the bulk-in endpoint for the writes to
    // keep flowing (the synchronous mode samples the pins into the receive
    // buffer at every byte).
    const auto mode = static_cast<std::uint16_t>(kAsyncBitBang << 8 | kAllOutputs);
    if (const int err = FtdiCommand(m_system, m_fd.get(), FtdiRequest::SetBitMode, mode); err != 0)
        Fail(err, "Setting bit-bang mode");
    Drive(pins);
}

FtdiPort::~FtdiPort() = default;

std::string FtdiPort::id() const {
    return PortId(PortRequest{PortRequest::Kind::Ftdi, {}, m_board.serial});
}

std::string FtdiPort::description() const {
    return BoardName(m_board);
}

bool FtdiPort::HungUp() {
    pollfd watch{m_fd.get(), POLLOUT, 0};
    const int ready = RetryOnInterrupt([&] { return m_system.Poll(&watch, 1, 0); });
    return ready > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void FtdiPort::Fail(int err, const std::string& what) {
    // An unplugged board fails a transfer with ENODEV, or, while the USB
    // stack is still tearing it down, with another error: the hang-up tells.
    // (usbfs's ENOENT is an endpoint or interface it does not know.)
    if (DeviceGone(err) || HungUp())
        ThrowUnplugged(m_board);
    throw RuntimeError(ErrorCode::DeviceIoError, what + " on " + BoardName(m_board) + " (" +
                                                     m_board.node +
                                                     ") failed: " + std::strerror(err));
}

void FtdiPort::CheckDevice() {
    if (HungUp())
        ThrowUnplugged(m_board);
}

void FtdiPort::Drive(std::uint8_t pins) {
    if (const int err = FtdiWritePins(m_system, m_fd.get(), pins); err != 0)
        Fail(err, "Writing the pins");
    m_driven = pins;
}

void FtdiPort::SetBit(std::int32_t /*port*/, Bit bit) {
    Drive(static_cast<std::uint8_t>(m_driven | bit.mask()));
}

void FtdiPort::ClearBit(std::int32_t /*port*/, Bit bit) {
    Drive(static_cast<std::uint8_t>(m_driven & ~bit.mask()));
}

std::uint8_t FtdiPort::ReadPort(std::int32_t /*port*/) {
    std::uint8_t pins = 0;
    if (const int err = FtdiReadPins(m_system, m_fd.get(), pins); err != 0)
        Fail(err, "Reading the pins");
    return pins;
}

}  // namespace ostrel
