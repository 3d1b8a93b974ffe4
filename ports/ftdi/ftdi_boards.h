#pragma once
// Which FTDI devices are connected, found in sysfs (/sys/bus/usb/devices)
// without opening any of them: vendor 0403, product 6001 is also every FT232R
// serial cable, so only the one board the user names is ever opened.

#include <cstdint>
#include <string>
#include <vector>

#include "ports/device_system.h"

namespace ostrel {

struct FtdiDevice {
    std::string sysName;  // "1-1.2", its name under /sys/bus/usb/devices
    std::string node;     // root + "/dev/bus/usb/001/005"
    std::uint16_t product = 0;
    std::string serial;       // the USB serial number; empty when it has none
    std::string description;  // the product string ("FT245R USB FIFO"), else the maker's
    std::string driver;       // the driver of its first interface: "ftdi_sio", "usbfs", "" none
    std::string tty;          // "ttyUSB0" when a serial driver made one

    // Whether a serial driver (not a program through usbfs) holds the first interface.
    bool heldBySerialDriver() const { return !driver.empty() && driver != "usbfs"; }
};

// The connected FTDI devices (vendor 0403), in order of serial, then of
// sysfs name. Throws nothing: a device whose attributes cannot be read is
// left out.
std::vector<FtdiDevice> ListFtdiDevices(const DeviceOptions& options = {});

// One line per device, for `--port ftdi:list` and the error for an unknown
// serial: `ftdi:A50285BI  "FT245R USB FIFO"  0403:6001  serial driver
// ftdi_sio (ttyUSB0)`. "No FTDI device is connected." when there is none.
std::string FtdiDeviceLines(const std::vector<FtdiDevice>& devices);

// The device with serial `serial`. Throws RuntimeError 68 "Device
// unavailable" naming the serial and listing the connected FTDI devices when
// none has it, and when it is another FTDI chip than the FT245R and FT232R.
FtdiDevice FindFtdiBoard(const std::string& serial, const DeviceOptions& options = {});

// The udev rule line that gives the user logged in at the machine the
// board with `serial` (TAG+="uaccess"), and that board only.
std::string FtdiUdevRule(const std::string& serial);

}  // namespace ostrel
