#pragma once
// A ProgramControl that logs every action ("Click 3") and serves set values;
// an action or read can be made to throw a RuntimeError.

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string>

#include "base/runtime_error.h"
#include "engine/program_control.h"

namespace ostrel::test {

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

    void Press(Bit bit) override { Act("Press", int(bit.index())); }
    void Release(Bit bit) override { Act("Release", int(bit.index())); }
    void Click(Bit bit) override { Act("Click", int(bit.index())); }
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

}  // namespace ostrel::test
