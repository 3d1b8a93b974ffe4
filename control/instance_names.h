#pragma once
// Where a running Ostrel is found on the session bus, in plain C++: what the
// control service (through control/bus_names.h) and ostrelctl, which uses no
// Qt, both follow.
//
// Each instance owns the bus name kServicePrefix + "." + its instance part,
// the id of the port it serves (ports/port.h), and exports one object at
// kObjectPath with the interface kInterface:
//   "parport0"         -> org.ostrel.Ostrel.parport0
//   "simulated888"     -> org.ostrel.Ostrel.simulated888
//   "usbrelay_A1B2C"   -> org.ostrel.Ostrel.usbrelay_A1B2C
//   "gpiochip0"        -> org.ostrel.Ostrel.gpiochip0

#include <string>
#include <string_view>

namespace ostrel::control {

inline constexpr char kServicePrefix[] = "org.ostrel.Ostrel";
inline constexpr char kObjectPath[] = "/org/ostrel/Ostrel";
inline constexpr char kInterface[] = "org.ostrel.Ostrel.Control";

// The D-Bus error names the service replies with. A run-time error's
// message is "<number>: <description>: <detail>" (the detail may be absent).
inline constexpr char kRuntimeErrorName[] = "org.ostrel.Ostrel.Error.RuntimeError";
inline constexpr char kEndingErrorName[] = "org.ostrel.Ostrel.Error.Ending";
// GetWebAddress in a program that serves no web page.
inline constexpr char kNoWebPageErrorName[] = "org.ostrel.Ostrel.Error.NoWebPage";
// A bad argument gets the standard org.freedesktop.DBus.Error.InvalidArgs.

// The instance part for a port, given as its id ("parport0",
// "usbrelay_A1B2C") or as a port request ("/dev/parport0", "usbrelay:A1B2C").
// Blanks around it are dropped, a request that names its port by itself
// becomes the port's id (PortId, ports/port_request.h: "gpio:gpiochip0:17,18"
// is "gpiochip0"), else a leading "/dev/" is dropped; every run of characters outside
// [A-Za-z0-9_] becomes one "_", and a part that would start with a digit (or
// be empty) gets a leading "_"; the result is a valid bus name element.
std::string InstancePart(std::string_view port);

// kServicePrefix + "." + InstancePart(portId).
std::string BusNameFor(std::string_view portId);

// The instance part of an Ostrel bus name, or empty when `busName` is not one.
std::string InstanceOf(std::string_view busName);

// Whether the instance `instance` serves what `request` asks for: the same
// instance part, or "simulated" for any simulated port.
bool InstanceMatches(std::string_view instance, std::string_view request);

}  // namespace ostrel::control
