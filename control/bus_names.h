#pragma once
// Where a running Ostrel is found on the session bus. Shared by the program's
// control service and by ostrelctl (Qt Core only).
//
// Each instance owns the bus name kServicePrefix + "." + its instance part,
// derived from the port it serves, and exports one object at kObjectPath
// with the interface kInterface:
//   "/dev/parport0"        -> org.ostrel.Ostrel.parport0
//   "simulated port 888"   -> org.ostrel.Ostrel.simulated888
//   "usbrelay:A1B2C"       -> org.ostrel.Ostrel.usbrelay_A1B2C
//   "USB relay board A1B2C (2 relays)" (the board's description) -> the same
//   "ftdi:A50285BI", "FTDI board A50285BI" -> org.ostrel.Ostrel.ftdi_A50285BI

#include <QString>

namespace ostrel::control {

inline constexpr char kServicePrefix[] = "org.ostrel.Ostrel";
inline constexpr char kObjectPath[] = "/org/ostrel/Ostrel";
inline constexpr char kInterface[] = "org.ostrel.Ostrel.Control";

// The D-Bus error names the service replies with. A run-time error's
// message is "<number>: <description>: <detail>" (the detail may be absent).
inline constexpr char kRuntimeErrorName[] = "org.ostrel.Ostrel.Error.RuntimeError";
inline constexpr char kEndingErrorName[] = "org.ostrel.Ostrel.Error.Ending";
// A bad argument gets the standard org.freedesktop.DBus.Error.InvalidArgs.

// The instance part for a port, given as the port's description
// ("/dev/parport0", "simulated port 888") or as a port request
// ("/dev/parport0", "simulated", "usbrelay:SERIAL", or an instance part
// itself). A leading "/dev/" is dropped, "simulated port N" becomes
// "simulatedN", "USB relay board S (N relays)" becomes "usbrelay:S", "FTDI
// board S" becomes "ftdi:S", every run of characters
// outside [A-Za-z0-9_] becomes one
// "_", and a part that would start with a digit (or be empty) gets a
// leading "_"; the result is a valid bus name element.
QString InstancePart(const QString& port);

// kServicePrefix + "." + InstancePart(portDescription).
QString BusNameFor(const QString& portDescription);

// The instance part of an Ostrel bus name, or empty when `busName` is not one.
QString InstanceOf(const QString& busName);

// Whether the instance `instance` serves what `request` asks for: the same
// instance part, or "simulated" for any simulated port.
bool InstanceMatches(const QString& instance, const QString& request);

}  // namespace ostrel::control
