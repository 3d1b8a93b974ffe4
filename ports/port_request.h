#pragma once
// Which port the user asks for, as text (a command-line option, a control
// interface): "" leaves the choice to the program, "simulated" asks for the
// simulated port, "/dev/parportN" for that ppdev device, "/dev/hidrawN" for
// the USB relay board at that hidraw node, "usbrelay:SERIAL" for the
// relay board with that serial, "gpio:CHIP" for lines 0-7 of a GPIO chip
// ("/dev/gpiochipN", "gpiochipN" or the chip's label) and
// "gpio:CHIP:L0,L1,..." for the listed lines of it (offsets or line names,
// one to eight; data line i is the i-th), "ftdi:SERIAL" for the FTDI
// bit-bang board with that USB serial number and "ftdi:list" for the list of
// connected FTDI devices instead of a port. The text is parsed
// here and the request is turned into a backend here, so a new kind of port
// is added in this one place.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/device_system.h"
#include "ports/port.h"

namespace ostrel {

struct PortRequest {
    enum class Kind {
        // The ppdev port serving the address; on a machine without parallel
        // ports the relay boards in order of serial (the first for 888, the
        // second for 632); on one without relay boards either, the USB GPIO
        // bridges in order of chip (the same way); else the simulated port.
        Automatic,
        Simulated,  // the simulated port at the address, whatever the machine has
        Parport,    // `device`, a ppdev node, whatever the address
        HidNode,    // `device`, a relay board's hidraw node, whatever the address
        UsbRelay,   // the relay board with serial `serial`, whatever the address
        Gpio,       // `lines` of the GPIO chip `device` names, whatever the address
        Ftdi,       // the FTDI board with USB serial number `serial`, whatever the address
        FtdiList,   // no port: list the connected FTDI devices (FtdiDeviceLines)
    };
    Kind kind = Kind::Automatic;
    std::string device;  // Parport, HidNode: "/dev/parportN", "/dev/hidrawN" as given
    std::string serial;  // UsbRelay, Ftdi
    // Gpio: the lines as given, offsets ("17") or names ("GPIO17"), one to
    // eight; empty for lines 0-7.
    std::vector<std::string> lines{};

    bool operator==(const PortRequest&) const = default;
};

// The request `text` names, or no request and `reason`: one line saying what
// is wrong and which forms are accepted, to be shown as it is.
struct ParsedPortRequest {
    std::optional<PortRequest> request;
    std::string reason;
};
ParsedPortRequest ParsePortRequest(std::string_view text);

// The request as text again ("" for Automatic).
std::string PortRequestText(const PortRequest& request);

// The stable id of the port `request` names, made here for every use of it:
// each backend's id(), the second launch's look for an instance already on
// the port, and the bus names (control/bus_names.h) that ostrelctl's --port
// is matched against. "parportN" for the ppdev node /dev/parportN,
// "usbrelay_<serial>", "gpiochipN" for the GPIO chip given as its node
// /dev/gpiochipN or its name, "ftdi_<serial>", and "simulated<address>".
// Empty for a request that does not name its port by itself (the automatic
// choice, a hidraw node, a GPIO chip by label, ftdi:list): the machine is
// asked first, as OpenRequestedPort does. Looks at nothing on the machine.
std::string PortId(const PortRequest& request, std::int32_t address = 0);

// Whether `id` is a simulated port's ("simulated888"); a request for
// "simulated" is answered by any of them.
bool IsSimulatedPortId(std::string_view id) noexcept;

// The port the automatic choice takes for the settings' port `address`: the
// parallel port serving it (a Parport request naming the device); on a
// machine without parallel ports the relay board in order of serial (the
// first for 888, the second for 632; a HidNode request naming its node); on
// one without relay boards either the USB GPIO bridge in order of chip (a
// Gpio request naming its node, lines 0-7); else the simulated port.
// `devices` as for OpenRequestedPort. Throws nothing.
PortRequest AutomaticRequest(std::int32_t address, const DeviceOptions& devices = {});

// Makes the backend `request` asks for, for the settings' port `address`.
// `devices` is the environment every backend is given: the system calls
// (nullptr: the real ones; tests pass a simulated device) and the root that
// prefixes /proc, /sys and /dev ("" on a running system; tests pass a fake
// tree).
// Throws RuntimeError: for a requested "/dev/parportN", 53 "File not found"
// when it is missing and 68 "Device unavailable" when it is not a ppdev
// device, both naming it and what to do; for "usbrelay:SERIAL", 68 naming the
// serial and the boards that are connected; for "gpio:LABEL", 68 naming the
// chips there are when none or several have that label; for "ftdi:SERIAL", 68
// naming the serial and listing the connected FTDI devices; for "ftdi:list",
// 68 saying that it names no board; otherwise whatever the backend's
// constructor throws.
std::unique_ptr<Port> OpenRequestedPort(const PortRequest& request, std::int32_t address,
                                        const DeviceOptions& devices = {});

}  // namespace ostrel
