#pragma once
// What every control acts on and reads: the bit buttons of the main window,
// the D-Bus control interface, and whatever control comes next. The program
// object implements it once, so an action is the same action whoever makes
// it, and every one of them is announced to all controls afterwards.
//
// Holds are counted per source: a line pressed by the mouse and by MQTT is
// held twice, and goes low (the engine's release) only when the last of them
// lets go. A pulse is a hold that the program itself lets go of after its
// time, with one timer for every control.

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "base/bit.h"
#include "engine/action_source.h"
#include "engine/engine.h"
#include "settings/settings_record.h"

namespace ostrel {

class ProgramControl {
public:
    virtual ~ProgramControl() = default;

    // How a pulse ended, told to the control that asked for it, once: null
    // when its line was let go of (after its time, or sooner: a release or
    // press by the same source, a fail-safe release, a start-up); else what
    // its release threw, told before the error goes to the error boundary.
    using PulseEnd = std::function<void(std::exception_ptr error)>;

    // A bit button's press: takes `source`'s hold on the bit (a second Press
    // by the same source takes no second hold, and ends that source's pulse
    // of the bit, which is then held until released) and runs the engine's
    // press, through which the window repaints as for a mouse action. Throws
    // RuntimeError from the port.
    virtual void Press(Bit bit, ActionSource source) = 0;
    // Lets go of `source`'s hold (or pulse) of the bit; the engine's release
    // (a momentary line going low) runs only when no other source holds it.
    // Throws RuntimeError from the port.
    virtual void Release(Bit bit, ActionSource source) = 0;
    // A bit button's click through the engine. Throws RuntimeError from the port.
    virtual void Click(Bit bit, ActionSource source) = 0;
    // The line of `bit` to the state `on`, decided against the read-back
    // within the call (Engine::BitSet), made by `source`; for a momentary
    // bit `on` is Press() and `off` Release(). Announced only when it acted.
    // Throws RuntimeError from the port.
    virtual SetAnswer Set(Bit bit, bool on, ActionSource source) = 0;
    // Press() now and Release() after `time` (std::nullopt: the line's own
    // pulse time, pulseTime()), the event loop running meanwhile. A second
    // pulse by the same source starts the time again (the first one ends);
    // pulses by other sources are holds of their own. `ended` (may be empty)
    // is called once when the pulse ends, unless the press throws, which it
    // does with RuntimeError from the port.
    virtual void Pulse(Bit bit, std::optional<std::chrono::milliseconds> time, ActionSource source,
                       PulseEnd ended) = 0;
    void Pulse(Bit bit, std::optional<std::chrono::milliseconds> time, ActionSource source) {
        Pulse(bit, time, source, {});
    }
    // The line's own pulse time.
    virtual std::chrono::milliseconds pulseTime(Bit bit) const = 0;
    // The fail-safe release of one control (the window lost the focus:
    // Mouse and Keyboard; the broker is gone: Mqtt; the page is gone: Web):
    // lets go of every hold and pulse `source` made, and only those, in
    // ascending bit order, as Release() would. Throws RuntimeError from the
    // port, after trying every bit.
    virtual void ReleaseHolds(ActionSource source) = 0;
    // Lets go of every hold and pulse of every source, as Release() would,
    // for the end of the program (a run-time error included): errors from
    // the port are passed over, every bit is tried.
    virtual void ReleaseAll() noexcept = 0;
    // Calls `settled` once no switch group is waiting out its dead time
    // between lowering one member and raising the next (at once when none
    // is, and when a start-up or the end of the program ends the wait), so
    // that a control answers a selection once the new member is high.
    virtual void WhenSettled(std::function<void()> settled) { settled(); }
    // Who made the latest action or start-up that was announced.
    virtual ActionSource lastSource() const = 0;
    // Brings the main window to the front: shown, restored, raised and
    // activated (a second launch on the same port asks this). Returns false,
    // doing nothing, in a program without a window (ostreld).
    virtual bool BringToFront() = 0;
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
