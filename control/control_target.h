#pragma once
// What the control service drives: the running program's actions and the
// state it shows. The program object implements it; the service tests use a
// recording target.

#include <array>
#include <cstdint>
#include <string>

#include "base/bit.h"
#include "settings/settings_record.h"

namespace ostrel {

class ControlTarget {
public:
    virtual ~ControlTarget() = default;

    // The button actions, through the same engine calls the bit
    // buttons make (the window repaints as for a mouse action). Each throws
    // RuntimeError from the port.
    virtual void Press(Bit bit) = 0;
    virtual void Release(Bit bit) = 0;
    virtual void Click(Bit bit) = 0;
    // Rereads the settings file and runs the start-up again. Throws
    // RuntimeError from the settings file or the port.
    virtual void Reload() = 0;

    // The data register read from the port now; changes no state. Throws
    // RuntimeError from the port.
    virtual std::uint8_t ReadLevels() = 0;
    // The data register as the latest read-back (start-up or action) saw it.
    virtual std::uint8_t lastLevels() const = 0;
    // The indicator states, 0 or 1 per bit.
    virtual std::array<std::int16_t, kBitCount> indicators() const = 0;
    // Each bit's mode and caption as the latest start-up read them.
    virtual BitMode mode(Bit bit) const = 0;
    virtual std::string caption(Bit bit) const = 0;
    // The port in use ("/dev/parport0", "simulated port 888"), or empty.
    virtual std::string portDescription() const = 0;
};

}  // namespace ostrel
