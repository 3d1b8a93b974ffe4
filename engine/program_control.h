#pragma once
// What every control acts on and reads: the bit buttons of the main window,
// the D-Bus control interface, and whatever control comes next. The program
// object implements it once, so an action is the same action whoever makes
// it, and every one of them is announced to all controls afterwards.

#include <array>
#include <cstdint>
#include <string>

#include "base/bit.h"
#include "settings/settings_record.h"

namespace ostrel {

class ProgramControl {
public:
    virtual ~ProgramControl() = default;

    // A bit button's press, release and click, through the engine (the window
    // repaints as for a mouse action). Each throws RuntimeError from the port.
    virtual void Press(Bit bit) = 0;
    virtual void Release(Bit bit) = 0;
    virtual void Click(Bit bit) = 0;
    // Rereads the settings file and runs the start-up again, as the main
    // window's activation does. Throws RuntimeError from the settings file or
    // the port.
    virtual void Reload() = 0;

    // The data register read from the port now; changes no state (without a
    // port: the latest read-back). Throws RuntimeError from the port.
    virtual std::uint8_t ReadLevels() = 0;
    // The data register as the latest read-back (start-up or action) saw it.
    virtual std::uint8_t lastLevels() const = 0;
    // The indicator states, 0 or 1 per bit.
    virtual std::array<std::int16_t, kBitCount> indicators() const = 0;
    // Each bit's mode and caption as the latest start-up read them.
    virtual BitMode mode(Bit bit) const = 0;
    virtual std::string caption(Bit bit) const = 0;
    // The port the latest start-up bound, as its description ("/dev/parport0",
    // "simulated port 888") and its stable id ("parport0", "simulated888");
    // both empty while no port is held.
    virtual std::string portDescription() const = 0;
    virtual std::string portId() const = 0;

protected:
    ProgramControl() = default;
    ProgramControl(const ProgramControl&) = default;
    ProgramControl& operator=(const ProgramControl&) = default;
};

}  // namespace ostrel
