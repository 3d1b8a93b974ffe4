#pragma once
// The bridge's topics under its base topic, and what a message on one of its
// command topics asks for. Plain C++: the bridge (mqtt_bridge.h) carries the
// answer out through the program's own Press/Release/Click.
//
//   <base>/status               online (retained) / offline (retained will)
//   <base>/line/<N>/state       ON or OFF: line N's indicator as read back
//   <base>/line/<N>/set         toggle line: ON, OFF, TOGGLE; momentary or
//                               latched line: PRESS (held until RELEASE),
//                               RELEASE, PULSE <ms>, PULSE (the line's own
//                               pulse time)
//   <base>/group/<g>/state      the selected member's option (see GroupOptions),
//                               None when no member is high
//   <base>/group/<g>/set        a member's option (exactly, else the one
//                               option that matches ignoring case) or its bit
//                               number
// N is the bit 0..7, g the switch group 1..4. Keywords are taken in any case,
// with blanks around them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bit.h"
#include "settings/settings_record.h"

namespace ostrel::mqtt {

inline constexpr int kGroupCount = 4;
// The longest pulse a PULSE command (or the configuration) may ask for: an hour.
inline constexpr int kMaxPulseMilliseconds = 3'600'000;

std::string StatusTopic(std::string_view base);
std::string LineStateTopic(std::string_view base, Bit bit);
std::string LineSetTopic(std::string_view base, Bit bit);
// `group` is 1..4.
std::string GroupStateTopic(std::string_view base, int group);
std::string GroupSetTopic(std::string_view base, int group);

// A message the bridge publishes retained.
struct RetainedMessage {
    std::string topic;
    std::string payload;
    bool operator==(const RetainedMessage&) const = default;
};

// What the bridge knows of each line: its mode and caption.
struct Lines {
    std::array<BitMode, kBitCount> modes{};
    std::array<std::string, kBitCount> captions;
    bool operator==(const Lines&) const = default;
};

// The members of switch group `group` (1..4) in bit order.
std::vector<Bit> GroupMembers(const Lines& lines, int group);
// Each member's option, in bit order: its caption (blanks trimmed) when that
// is not empty and no other member has it, else its bit number ("3").
std::vector<std::string> GroupOptions(const Lines& lines, int group);
// The option of the lowest member whose line is high in `levels`; "" when none is.
std::string SelectedOption(const Lines& lines, int group, std::uint8_t levels);
// What <base>/group/<g>/state holds: SelectedOption(), or "None" (Home
// Assistant's word for a state it does not know) when no member is high.
std::string GroupStatePayload(const Lines& lines, int group, std::uint8_t levels);

struct Command {
    enum class Action {
        Click,    // the button's click (TOGGLE, a group member)
        Press,    // PRESS
        Release,  // RELEASE
        Pulse,    // PULSE [<ms>]: Press, Release `milliseconds` later (none:
                  // after the pulse time the bridge is configured with, else
                  // the line's own)
        On,       // ON: a click when the line reads low
        Off,      // OFF: a click when the line reads high
    };
    Action action = Action::Click;
    Bit bit = 0;
    std::optional<int> milliseconds;
    bool operator==(const Command&) const = default;
};

struct ParsedMessage {
    // The command to run; empty when the message asks for nothing valid.
    std::optional<Command> command;
    // Why the message is refused (one line), when `command` is empty.
    std::string refusal;
};

// Reads a message on `topic` with `payload`, for a bridge whose base topic is
// `base` and whose lines are `lines`. Anything that is no command topic of
// this base, or a payload the line's mode does not take, is refused with its
// reason.
ParsedMessage ParseMessage(std::string_view base, std::string_view topic, std::string_view payload,
                           const Lines& lines);

}  // namespace ostrel::mqtt
