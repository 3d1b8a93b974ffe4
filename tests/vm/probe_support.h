#pragma once
// What the static probes booted in the test virtual machine share: the check
// that prints one line to the guest's console ("ok: ..." or "OSTREL-VM: FAIL:
// ..."), the closing "OSTREL-VM: PASS" or "OSTREL-VM: FAIL" line, the
// settings file the engine is started on, and the walk of steps through the
// engine that checks the output lines, the engine's bitState and the
// indicators after each step; what a call throws, the program's port for a
// port request, and the watch on a device unplugged while the engine runs.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/runtime_error.h"
#include "engine/engine.h"
#include "ports/port_request.h"
#include "ports/system_port.h"
#include "settings/settings_record.h"
#include "settings/settings_writer.h"
#include "tests/support/sample_record.h"

namespace ostrel::testing {

using States = std::array<std::int16_t, kBitCount>;

inline constexpr const char* kSettingsPath = "/tmp/ostrel.cfg";

inline int g_failures = 0;

inline void Check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "OSTREL-VM: FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok)
        ++g_failures;
}

// Runs the probe's checks; an escaping error fails the run. Prints the
// closing line and returns the exit status: 0 only when every check passed.
inline int RunChecks(const std::function<void()>& checks) {
    try {
        checks();
    } catch (const RuntimeError& error) {
        Check(false, "RuntimeError " + std::to_string(error.number()) + ": " + error.what());
    } catch (const std::exception& error) {
        Check(false, std::string("exception: ") + error.what());
    }
    std::printf("OSTREL-VM: %s\n", g_failures == 0 ? "PASS" : "FAIL");
    return g_failures == 0 ? 0 : 1;
}

// What `call` throws: its error, or none.
struct Outcome {
    bool thrown = false;
    ErrorCode code{};
    std::string detail;
};
inline Outcome ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const RuntimeError& error) {
        std::printf("   %s\n", error.what());
        return {true, error.code(), error.detail()};
    }
    return {};
}
// Whether `outcome` is error `code` with every one of `words` in its detail.
inline bool Says(const Outcome& outcome, ErrorCode code, std::initializer_list<const char*> words) {
    if (!outcome.thrown || outcome.code != code)
        return false;
    for (const char* word : words) {
        if (outcome.detail.find(word) == std::string::npos)
            return false;
    }
    return true;
}

// Whether `holds` is true when run in a child process as the unprivileged
// user nobody.
inline bool AsNobody(const std::function<bool()>& holds) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(holds() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The program's port for the request `text`, as the program makes it; `made`
// is pointed at it.
inline PortFactory SystemPortFor(std::string text, SystemPort*& made) {
    return [text, &made] {
        const ParsedPortRequest parsed = ParsePortRequest(text);
        Check(parsed.request.has_value(), "the request \"" + text + "\" parses");
        auto port = std::make_unique<SystemPort>(parsed.request.value_or(PortRequest{}));
        made = port.get();
        return port;
    };
}

// Eight lines, line 7 first: "00101000".
inline std::string Bits(unsigned value) {
    std::string text;
    for (int i = kBitCount - 1; i >= 0; --i)
        text += (value >> i) & 1u ? '1' : '0';
    return text;
}

inline std::string Bits(const States& states) {
    unsigned value = 0;
    for (std::size_t i = 0; i < states.size(); ++i)
        value |= states[i] ? 1u << i : 0u;
    return Bits(value);
}

// Bit n lit for 1 << n in `mask`.
inline States Lit(std::uint8_t mask) {
    States states{};
    for (std::size_t i = 0; i < states.size(); ++i)
        states[i] = static_cast<std::int16_t>((mask >> i) & 1u);
    return states;
}

// Writes the settings file the probe's engine starts on: the first port,
// the given bit modes and captions.
inline void WriteProbeSettings(const std::array<BitMode, kBitCount>& modes,
                               const std::array<std::string, kBitCount>& captions = {
                                   "B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7"}) {
    WriteSettings(kSettingsPath, testing::RecordBuilder()
                                     .Port(kFirstPortAddress)
                                     .Style(DisplayStyle::StylePlain)
                                     .Modes(modes)
                                     .Captions(captions));
}

class LastIndicators final : public EngineView {
public:
    void ApplyBit(Bit, const BitLook&) override {}
    void HideBits6And7() override {}
    void ShowIndicators(const States& bitState) override { shown = bitState; }
    States shown{};
};

// What the user does to the engine in one step.
enum class Gesture { StartUp, Press, Release, Click };

struct Action {
    Gesture gesture;
    int bit = 0;
};

inline Action Press(int bit) {
    return {Gesture::Press, bit};
}
inline Action Release(int bit) {
    return {Gesture::Release, bit};
}
inline Action Click(int bit) {
    return {Gesture::Click, bit};
}
inline const Action kStartUp{Gesture::StartUp};

// One step of a walk through the engine: its actions, then what the output
// lines must hold and which indicators must be lit (bit n as 1 << n).
struct Step {
    const char* what;
    std::vector<Action> actions;
    std::uint8_t lines;
    std::uint8_t lit;
};

// Bit 0 toggle, 1 momentary, 2 latched, 3 and 4 group 1, 5 and 6 group 2, 7
// none: every mode on one board.
inline constexpr std::array<BitMode, kBitCount> kEveryMode{
    BitMode::ModeToggle,  BitMode::ModeMomentary, BitMode::ModeLatched, BitMode::ModeSwitch1,
    BitMode::ModeSwitch1, BitMode::ModeSwitch2,   BitMode::ModeSwitch2, BitMode::ModeNone};

// After the start-ups on kEveryMode: a click, press or release on each mode,
// with the lines and indicators each leaves.
inline std::vector<Step> EveryModeWalk() {
    return {
        {"toggle bit 0 on", {Click(0)}, 0x29, 0x29},
        {"toggle bit 0 off", {Click(0)}, 0x28, 0x28},
        {"momentary bit 1 pressed", {Press(1)}, 0x2a, 0x2a},
        {"momentary bit 1 released", {Release(1)}, 0x28, 0x28},
        {"latched bit 2 first press", {Press(2)}, 0x2c, 0x2c},
        {"latched bit 2 released: line low, indicator lit", {Release(2)}, 0x28, 0x2c},
        {"latched bit 2 second press raises nothing", {Press(2)}, 0x28, 0x2c},
        {"latched bit 2 second release", {Release(2)}, 0x28, 0x2c},
        {"group 1: click bit 4", {Click(4)}, 0x30, 0x34},
        {"group 2: click bit 6", {Click(6)}, 0x50, 0x54},
        {"group 1: click bit 3", {Click(3)}, 0x48, 0x4c},
        {"click on a bit without mode", {Click(7)}, 0x48, 0x4c},
    };
}

// The engine with the view it reports to; `checkLines` checks the output
// lines where the hardware holds them, past the program.
class Probe {
public:
    using LineCheck = std::function<void(const std::string& step, std::uint8_t lines)>;

    Probe(Engine& engine, const LastIndicators& view, LineCheck checkLines)
        : m_engine(engine), m_view(view), m_checkLines(std::move(checkLines)) {}

    // After an action: the output lines, the engine's bitState and the
    // indicators the view was last told to show.
    void Expect(const std::string& step, std::uint8_t lines, std::uint8_t lit) const {
        m_checkLines(step, lines);
        const States states = Lit(lit);
        Check(m_engine.bitStates() == states,
              step + ": bitState " + Bits(m_engine.bitStates()) + ", expected " + Bits(states));
        Check(m_view.shown == states,
              step + ": indicators " + Bits(m_view.shown) + ", expected " + Bits(states));
    }

    void Walk(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            for (const Action& action : step.actions)
                Do(action);
            Expect(step.what, step.lines, step.lit);
        }
    }

private:
    void Do(const Action& action) {
        const auto bit = static_cast<std::uint8_t>(action.bit);
        switch (action.gesture) {
            case Gesture::StartUp:
                m_engine.StartUp();
                break;
            case Gesture::Press:
                m_engine.BitPress(bit);
                break;
            case Gesture::Release:
                m_engine.BitRelease(bit);
                break;
            case Gesture::Click:
                m_engine.BitClick(bit);
                break;
        }
    }

    Engine& m_engine;
    const LastIndicators& m_view;
    LineCheck m_checkLines;
};

// The engine on the program's port for the request `text`, with its view,
// checking after each step the lines `held` reads where the hardware holds
// them ("board OSTR8 holds 00101000, expected ...").
struct EngineOnPort {
    EngineOnPort(const std::string& text, std::function<std::uint8_t()> held, std::string hardware)
        : EngineOnPort(text, [held = std::move(held), hardware = std::move(hardware)](
                                 const std::string& step, std::uint8_t lines) {
              const std::uint8_t now = held();
              Check(now == lines,
                    step + ": " + hardware + " holds " + Bits(now) + ", expected " + Bits(lines));
          }) {}
    // The same, checking the lines with `checkLines` after each step.
    EngineOnPort(const std::string& text, Probe::LineCheck checkLines)
        : engine(kSettingsPath, SystemPortFor(text, port), view),
          probe(engine, view, std::move(checkLines)) {}
    // The engine and the probe hold on to the view and the port: made in
    // place (a function may return one), never copied or moved.
    EngineOnPort(const EngineOnPort&) = delete;
    EngineOnPort& operator=(const EngineOnPort&) = delete;

    void Walk(const std::vector<Step>& steps) { probe.Walk(steps); }

    LastIndicators view;
    SystemPort* port = nullptr;
    Engine engine;
    Probe probe;
};

// Unplugs the device behind `run`'s port (`unplug`) while the engine runs on
// it, and checks that the node the port offers to watch hangs up within 3 s
// and that the port's device check then is error 68 with every one of
// `gone` in its detail.
inline void UnplugWhileWatched(EngineOnPort& run, const std::function<void()>& unplug,
                               std::initializer_list<const char*> gone) {
    Check(run.port->watchDescriptor() >= 0, "the program's port offers the board's node to watch");
    run.port->CheckDevice();
    const auto unplugged = std::chrono::steady_clock::now();
    unplug();
    pollfd watch{run.port->watchDescriptor(), POLLIN, 0};
    const int ready = ::poll(&watch, 1, 3000);
    const auto noticed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - unplugged);
    Check(ready == 1 && (watch.revents & POLLHUP), "the open node hangs up when the board goes (" +
                                                       std::to_string(noticed.count()) + " ms)");
    const Outcome watched = ErrorOf([&] { run.port->CheckDevice(); });
    Check(Says(watched, ErrorCode::DeviceUnavailable, gone),
          "the watch reports error 68 naming the board");
}

}  // namespace ostrel::testing
