#include "ports/ftdi/ftdi_boards.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <tuple>

#include "base/runtime_error.h"
#include "ports/ftdi/ftdi_protocol.h"

namespace ostrel {

namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, or "" when it cannot be read.
std::string Attribute(const fs::path& device, const char* name) {
    std::ifstream in(device / name);
    std::string line;
    std::getline(in, line);
    return line;
}

// A hexadecimal attribute (idVendor, idProduct), or -1.
long HexAttribute(const fs::path& device, const char* name) {
    const std::string text = Attribute(device, name);
    unsigned value = 0;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return err == std::errc() && end == text.data() + text.size() && value <= 0xffff
               ? static_cast<long>(value)
               : -1;
}

int DecimalAttribute(const fs::path& device, const char* name) {
    const std::string text = Attribute(device, name);
    int value = -1;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    return err == std::errc() && end == text.data() + text.size() ? value : -1;
}

// The driver bound to the device's first interface and the tty it made.
void FirstInterface(const fs::path& device, FtdiDevice& found) {
    std::string configuration = Attribute(device, "bConfigurationValue");
    if (configuration.empty())
        configuration = "1";
    const fs::path interface =
        device / (found.sysName + ":" + configuration + "." + std::to_string(kFtdiInterface));
    std::error_code ec;
    const fs::path driver = fs::read_symlink(interface / "driver", ec);
    if (!ec)
        found.driver = driver.filename().string();
    for (fs::directory_iterator it(interface, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("tty") && name.size() > 3) {
            found.tty = name;
            break;
        }
    }
}

std::string IdText(std::uint16_t product) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", kFtdiVendor, product);
    return ids;
}

}  // namespace

std::vector<FtdiDevice> ListFtdiDevices(const DeviceOptions& options) {
    std::vector<FtdiDevice> devices;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(options.root + "/sys/bus/usb/devices"), ec), end;
         !ec && it != end; it.increment(ec)) {
        const fs::path device = it->path();
        FtdiDevice found;
        found.sysName = device.filename().string();
        // Interfaces ("1-1:1.0") are listed beside their devices.
        if (found.sysName.find(':') != std::string::npos ||
            HexAttribute(device, "idVendor") != kFtdiVendor)
            continue;
        const long product = HexAttribute(device, "idProduct");
        const int bus = DecimalAttribute(device, "busnum");
        const int number = DecimalAttribute(device, "devnum");
        if (product < 0 || bus < 0 || number < 0)
            continue;
        char node[32];
        std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, number);
        found.node = options.root + node;
        found.product = static_cast<std::uint16_t>(product);
        found.serial = Attribute(device, "serial");
        found.description = Attribute(device, "product");
        if (found.description.empty())
            found.description = Attribute(device, "manufacturer");
        FirstInterface(device, found);
        devices.push_back(std::move(found));
    }
    std::sort(devices.begin(), devices.end(), [](const FtdiDevice& a, const FtdiDevice& b) {
        return std::tie(a.serial, a.sysName) < std::tie(b.serial, b.sysName);
    });
    return devices;
}

std::string FtdiDeviceLines(const std::vector<FtdiDevice>& devices) {
    if (devices.empty())
        return "No FTDI device is connected.\n";
    std::string lines;
    for (const FtdiDevice& device : devices) {
        lines += device.serial.empty() ? std::string("(no serial)") : "ftdi:" + device.serial;
        lines += "  " + Quoted(device.description) + "  " + IdText(device.product) + "  ";
        if (device.driver.empty())
            lines += "no driver";
        else if (device.heldBySerialDriver())
            lines += "serial driver " + device.driver +
                     (device.tty.empty() ? std::string() : " (" + device.tty + ")");
        else
            lines += "held by a program";
        lines += "  usb " + device.sysName + "\n";
    }
    return lines;
}

namespace {

// The devices as one line: "a; b; c".
std::string OneLine(const std::vector<FtdiDevice>& devices) {
    std::string lines = FtdiDeviceLines(devices);
    lines.pop_back();
    for (std::size_t at = 0; (at = lines.find('\n', at)) != std::string::npos;)
        lines.replace(at, 1, "; ");
    return lines;
}

}  // namespace

FtdiDevice FindFtdiBoard(const std::string& serial, const DeviceOptions& options) {
    const std::vector<FtdiDevice> devices = ListFtdiDevices(options);
    std::vector<FtdiDevice> named;
    for (const FtdiDevice& device : devices) {
        if (device.serial == serial)
            named.push_back(device);
    }
    // Chips sold with one factory serial are common: which of them is the
    // board cannot be told, and the others may be serial cables.
    if (named.size() > 1) {
        throw RuntimeError(ErrorCode::DeviceUnavailable,
                           std::to_string(named.size()) + " FTDI devices have serial " +
                               Quoted(serial) + " (" + OneLine(named) +
                               "): Ostrel opens none of them. Unplug all but the board, or give "
                               "the board a serial of its own.");
    }
    if (named.size() == 1) {
        const FtdiDevice& device = named.front();
        if (device.product != kFt232rProduct) {
            throw RuntimeError(ErrorCode::DeviceUnavailable,
                               "The FTDI device with serial " + Quoted(serial) + " is " +
                                   Quoted(device.description) + " (" + IdText(device.product) +
                                   "): Ostrel drives FT245R and FT232R boards (0403:6001) only.");
        }
        return device;
    }
    throw RuntimeError(ErrorCode::DeviceUnavailable,
                       "No FTDI board with serial " + Quoted(serial) + " is connected (" +
                           (devices.empty() ? std::string("no FTDI device is connected")
                                            : "connected: " + OneLine(devices)) +
                           "). Give the board's serial as `--port ftdi:SERIAL`.");
}

std::string FtdiUdevRule(const std::string& serial) {
    char ids[96];
    std::snprintf(ids, sizeof ids,
                  "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"%04x\", "
                  "ATTR{idProduct}==\"%04x\", ",
                  kFtdiVendor, kFt232rProduct);
    return ids + ("ATTR{serial}==\"" + serial + "\", TAG+=\"uaccess\"");
}

}  // namespace ostrel
