#pragma once
// A ProgramControl that logs every action ("Click 3") and serves set values;
// an action or read can be made to throw a RuntimeError. A pulse is its
// "Press", then its "Release" after the time from the event loop, then its
// end told (with the release's error, if it failed).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime_error.h"
#include "engine/program_control.h"

namespace ostrel::testing {

class FakeProgram : public ProgramControl {
public:
    QStringList log;
    std::uint8_t levels = 0;  // what ReadLevels() and lastLevels() give
    std::array<std::int16_t, kBitCount> states{};
    std::array<BitMode, kBitCount> modes{};
    std::array<std::string, kBitCount> captions{};
    std::string port = "simulated port 888";
    std::string id = "simulated888";
    // The next action or read throws this, once.
    std::optional<RuntimeError> failNext;

    SetAnswer setAnswer = SetAnswer::Done;        // what Set() answers
    ActionSource source = ActionSource::Unknown;  // what lastSource() gives
    bool hasWindow = true;                        // what BringToFront() answers
    std::chrono::milliseconds pulse{500};         // what pulseTime() answers
    std::vector<ActionSource> heldBy;             // the sources ReleaseHolds() was given
    // How long a selection waits out its group's dead time before
    // WhenSettled() tells (from the event loop); zero: it tells at once.
    std::chrono::milliseconds deadTime{0};

    void Press(Bit bit, ActionSource) override { Act("Press", int(bit.index())); }
    void Release(Bit bit, ActionSource) override { Act("Release", int(bit.index())); }
    void Click(Bit bit, ActionSource) override { Act("Click", int(bit.index())); }
    SetAnswer Set(Bit bit, bool on, ActionSource) override {
        Act(on ? "Set on" : "Set off", int(bit.index()));
        return setAnswer;
    }
    using ProgramControl::Pulse;
    void Pulse(Bit bit, std::optional<std::chrono::milliseconds> time, ActionSource,
               PulseEnd ended) override {
        Act("Press", int(bit.index()));
        QTimer::singleShot(time.value_or(pulseTime(bit)), Qt::PreciseTimer, &m_pulses,
                           [this, bit, ended] {
                               std::exception_ptr error;
                               try {
                                   Act("Release", int(bit.index()));
                               } catch (...) {
                                   error = std::current_exception();
                               }
                               if (ended)
                                   ended(error);
                           });
    }
    std::chrono::milliseconds pulseTime(Bit) const override { return pulse; }
    void ReleaseHolds(ActionSource released) override {
        Act("ReleaseHolds", -1);
        heldBy.push_back(released);
    }
    void ReleaseAll() noexcept override { log.append(QStringLiteral("ReleaseAll")); }
    void WhenSettled(std::function<void()> settled) override {
        if (deadTime == std::chrono::milliseconds::zero()) {
            settled();
            return;
        }
        QTimer::singleShot(deadTime, Qt::PreciseTimer, &m_pulses, [this, settled] {
            log.append(QStringLiteral("Settled"));
            settled();
        });
    }
    ActionSource lastSource() const override { return source; }
    bool BringToFront() override {
        Act("Activate", -1);
        return hasWindow;
    }
    void Reload() override { Act("Reload", -1); }
    std::uint8_t ReadLevels() override {
        Act("ReadLevels", -1);
        return levels;
    }
    std::uint8_t lastLevels() const override { return levels; }
    std::array<std::int16_t, kBitCount> indicators() const override { return states; }
    BitMode mode(Bit bit) const override { return modes[bit.index()]; }
    std::string caption(Bit bit) const override { return captions[bit.index()]; }
    std::string portDescription() const override { return port; }
    std::string portId() const override { return id; }

private:
    QObject m_pulses;  // the pending releases go with the program

    void Act(const char* what, int bit) {
        if (failNext) {
            const RuntimeError error = *failNext;
            failNext.reset();
            log.append(QStringLiteral("%1 %2 failed").arg(QLatin1String(what)).arg(bit));
            throw error;
        }
        log.append(bit < 0 ? QString::fromLatin1(what)
                           : QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(bit));
    }
};

}  // namespace ostrel::testing
