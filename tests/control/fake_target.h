#pragma once
// A ControlTarget that logs every action ("Click 3") and serves set values;
// an action or read can be made to throw a RuntimeError.

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string>

#include "control/control_target.h"
#include "settings/runtime_error.h"

namespace ostrel::test {

class FakeTarget : public ControlTarget {
public:
    QStringList log;
    std::uint8_t levels = 0;  // what ReadLevels() and lastLevels() give
    std::array<std::int16_t, kBitCount> states{};
    std::array<BitMode, kBitCount> modes{};
    std::array<std::string, kBitCount> captions{};
    std::string port = "simulated port 888";
    // The next action or read throws this, once.
    std::optional<RuntimeError> failNext;

    void Press(int bit) override { Act("Press", bit); }
    void Release(int bit) override { Act("Release", bit); }
    void Click(int bit) override { Act("Click", bit); }
    std::uint8_t ReadLevels() override {
        Act("ReadLevels", -1);
        return levels;
    }
    std::uint8_t lastLevels() const override { return levels; }
    std::array<std::int16_t, kBitCount> indicators() const override { return states; }
    BitMode mode(int bit) const override { return modes.at(static_cast<std::size_t>(bit)); }
    std::string caption(int bit) const override {
        return captions.at(static_cast<std::size_t>(bit));
    }
    std::string portDescription() const override { return port; }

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
