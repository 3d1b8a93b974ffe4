#pragma once
// The line policy: what the user asks of single lines beyond their mode, in
// a file of its own ("lines.conf", never the settings file), written as
// mqtt.conf is ("key = value" a line, '#' comments). Keys, N a bit 0..7, G a
// switch group 1..4, DURATION as ParseDuration() reads it:
//   line.N.active_low = yes|no        the line is on when its wire is low
//   line.N.at_start   = low|high|last what the start-up drives it to
//                                     (last: the level it was last left at)
//   line.N.pulse      = DURATION      the line's own pulse time
//   line.N.max_on     = DURATION      lowered this long after it was last
//                                     asked to be on
//   group.G.at_start  = first|last    the member the start-up selects
//   group.G.dead_time = DURATION      lowered old member to raised new one
// Without a file, or for a line or group the file does not name, everything
// is as without a policy.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bit.h"
#include "settings/settings_record.h"
#include "settings/switch_groups.h"

namespace ostrel {

// The policy file's name in the user's configuration folder.
inline constexpr const char* kLinePolicyFileName = "lines.conf";
// The longest pulse and dead time the file may give: an hour.
inline constexpr std::chrono::milliseconds kLongestPulse{3'600'000};

enum class StartLevel { Low, High, Last };
enum class GroupStart { First, Last };

struct LineRule {
    bool activeLow = false;
    StartLevel atStart = StartLevel::Low;
    std::optional<std::chrono::milliseconds> pulse;
    std::optional<std::chrono::milliseconds> maxOn;
    int atStartLine = 0;  // the file's line that gave at_start; 0: none did
    int maxOnLine = 0;    // the file's line that gave max_on; 0: none did
    bool operator==(const LineRule&) const = default;
};

struct GroupRule {
    GroupStart atStart = GroupStart::First;
    std::optional<std::chrono::milliseconds> deadTime;
    bool operator==(const GroupRule&) const = default;
};

struct LinePolicy {
    std::string file;  // how errors name the file; empty without one
    std::array<LineRule, kBitCount> lines{};
    std::array<GroupRule, kSwitchGroupCount> groups{};  // group 1 at [0]

    const LineRule& line(Bit bit) const noexcept { return lines[bit.index()]; }
    // Bit i of the mask is set when line i is active-low.
    std::uint8_t activeLowMask() const noexcept;
    // Whether a start-up has to know the levels a program last left:
    // some line's at_start is last, a group's is last, or a line has max_on.
    bool remembers() const noexcept;
    bool operator==(const LinePolicy&) const = default;
};

// Parses the text of a policy file; `name` is how errors name it. Throws
// RuntimeError 380 "Invalid property value" naming the file and the line for
// an unknown or repeated key, a line without "=", an empty or bad value (a
// duration that is not one, zero, negative or too long).
LinePolicy ParseLinePolicy(std::string_view text, const std::string& name);

// Reads and parses the file `path`. Throws RuntimeError: 53 for a missing
// file, 75 for anything but a regular file, and the parser's errors.
LinePolicy LoadLinePolicy(const std::string& path);

// Where the policy is: `given` (--lines FILE) when not empty; else
// "<configHome>/ostrel/lines.conf" when that exists; else "" (no policy).
std::string LocateLinePolicy(const std::string& given, const std::string& configHome);

// Checks the rule of line `bit` against its mode, as the start-up read it.
// Throws RuntimeError 380 naming the policy file and the line of an at_start
// on a line that is neither a toggle line nor one of mode none (a momentary
// or latched line is a hold nobody would release; a switch-group member has
// its group's key), and of a max_on on a line that is neither toggle,
// momentary nor latched (a switch group always keeps one member on; a line
// of mode none is never switched).
void CheckLineRule(const LinePolicy& policy, Bit bit, BitMode mode);
// CheckLineRule() for every line in ascending order.
void CheckLinePolicy(const LinePolicy& policy, const std::array<BitMode, kBitCount>& modes);

}  // namespace ostrel
