#pragma once
// A port as its owner holds it: the engine's three calls (PortIo), and what
// the port tells about itself when asked, after a call has bound a device.
// The owner asks once the engine's start-up has returned; the port never
// calls back.

#include <cstdint>
#include <string>

#include "engine/port_io.h"

namespace ostrel {

class Port : public PortIo {
public:
    // For the window title: "/dev/parport0", "simulated port 888", "USB relay
    // board QAAMZ (2 relays)". Empty while no device is bound.
    virtual std::string description() const = 0;
    // The name the port keeps for as long as it is the same device, for the
    // names other programs find it by (the D-Bus name): "parport0",
    // "simulated888", "usbrelay_QAAMZ". Empty while no device is bound.
    virtual std::string id() const = 0;

    // A descriptor an event loop can watch for the bound device going away
    // (a relay board's hidraw node, readable once the board is unplugged), or
    // -1 when the device cannot go away. Valid until the next call.
    virtual int watchDescriptor() const noexcept { return -1; }
    // Throws RuntimeError 68 "Device unavailable" naming the device when it
    // has gone away; does nothing otherwise. Call it when the watched
    // descriptor becomes readable.
    virtual void CheckDevice() {}

    // Asks the port to drive the data lines of `lines` (bit i for line i)
    // active-low the way its device can, keeping the wires as they are, so
    // that its three calls deal in the lines' logical states from then on.
    // Returns false when it cannot: its owner then puts an ActiveLowPort
    // (ports/active_low_port.h) in front of it. Asking for no line is always
    // done. Throws RuntimeError from the device.
    virtual bool TakeActiveLow(std::uint8_t lines) { return lines == 0; }
};

}  // namespace ostrel
