#pragma once
// The FTDI chips this program drives in bit-bang mode, and the raw usbfs
// calls on a chip's node (/dev/bus/usb/BBB/DDD).
//
// The FT245R and the FT232R (vendor 0403, product 6001) have one interface
// with a bulk-out endpoint 0x02. In asynchronous bit-bang mode each byte sent
// to that endpoint drives the eight data pins D0-D7 at once (pins whose
// direction bit is set are outputs). Three vendor requests on the default
// control pipe matter here: reset (00), set bit mode (0B: wValue mode << 8 |
// direction mask) and read pins (0C: one byte, the pins as they are now).
// wIndex names the chip's port, 1 being the first (and only) one.

#include <cstdint>
#include <string>

#include "ports/device_system.h"

namespace ostrel {

constexpr std::uint16_t kFtdiVendor = 0x0403;
constexpr std::uint16_t kFt232rProduct = 0x6001;  // FT232R and FT245R alike

enum class FtdiRequest : std::uint8_t { Reset = 0x00, SetBitMode = 0x0b, ReadPins = 0x0c };

constexpr std::uint8_t kAsyncBitBang = 0x01;  // the mode byte of SetBitMode
constexpr std::uint8_t kAllOutputs = 0xff;    // the direction mask: D0-D7 out
constexpr std::uint16_t kFtdiPort = 1;        // wIndex of every request
constexpr unsigned kFtdiInterface = 0;
constexpr unsigned kFtdiBulkOut = 0x02;
constexpr unsigned kUsbTimeoutMs = 1000;

// The raw calls on an open usbfs node. Each returns 0, or the errno of the
// failure (EIO for a transfer that moved fewer bytes than asked).

// A vendor request without data from host to device.
int FtdiCommand(DeviceSystem& system, int fd, FtdiRequest request, std::uint16_t value);
// The read-pins request.
int FtdiReadPins(DeviceSystem& system, int fd, std::uint8_t& pins);
// One byte to the bulk-out endpoint: in bit-bang mode, all eight pins.
int FtdiWritePins(DeviceSystem& system, int fd, std::uint8_t pins);

// The vendor and product of the device descriptor the node reads as.
int UsbDeviceIds(DeviceSystem& system, int fd, std::uint16_t& vendor, std::uint16_t& product);
// The name of the kernel driver bound to `interface` ("ftdi_sio", or "usbfs"
// for a program that claimed it); ENODATA when none is.
int UsbInterfaceDriver(DeviceSystem& system, int fd, unsigned interface, std::string& driver);
// Unbinds whatever kernel driver holds `interface`, and that interface only.
int UsbDisconnectDriver(DeviceSystem& system, int fd, unsigned interface);
// Claims `interface` for this open node (EBUSY when a driver holds it).
int UsbClaimInterface(DeviceSystem& system, int fd, unsigned interface);

}  // namespace ostrel
