#include "settings/line_policy.h"

#include <sys/stat.h>

#include <span>

#include "base/duration.h"
#include "base/key_value_text.h"
#include "base/regular_file.h"
#include "base/runtime_error.h"

namespace ostrel {

namespace {

// A policy file is small; anything larger is no such file.
constexpr std::size_t kFileLimit = 64 * 1024;
// ParseDuration()'s limit: 2^31 - 1 milliseconds, a little less than 25 days.
constexpr std::chrono::milliseconds kLongestSafetyOff{2'147'483'647};

// "line.N.field" or "group.G.field": the number and the field, or nothing.
struct KeyParts {
    bool group = false;
    int number = -1;
    std::string_view field;
};

std::optional<KeyParts> SplitKey(std::string_view key) {
    KeyParts parts;
    std::string_view rest;
    if (key.substr(0, 5) == "line.") {
        rest = key.substr(5);
    } else if (key.substr(0, 6) == "group.") {
        parts.group = true;
        rest = key.substr(6);
    } else {
        return std::nullopt;
    }
    if (rest.size() < 3 || rest[1] != '.' || rest[0] < '0' || rest[0] > '9')
        return std::nullopt;
    parts.number = rest[0] - '0';
    parts.field = rest.substr(2);
    const int first = parts.group ? 1 : 0;
    const int last = parts.group ? static_cast<int>(kSwitchGroupCount) : kBitCount - 1;
    if (parts.number < first || parts.number > last)
        return std::nullopt;
    return parts;
}

// The duration `value` gives, in 1 ms..`longest`; or why it is none.
std::string CheckDuration(std::string_view value, std::chrono::milliseconds longest,
                          std::optional<std::chrono::milliseconds>& into) {
    const auto parsed = ParseDuration(value);
    if (!parsed)
        return "is no duration (give 250ms, 1.5s, 2min, 1h, or milliseconds)";
    if (parsed->count() <= 0)
        return "is no time to wait (give more than 0)";
    if (*parsed > longest) {
        return "is longer than the longest allowed, " + std::to_string(longest.count()) + " ms";
    }
    into = parsed;
    return {};
}

constexpr std::string_view kLineFields[] = {"active_low", "at_start", "pulse", "max_on"};
constexpr std::string_view kGroupFields[] = {"at_start", "dead_time"};

bool IsField(const KeyParts& parts) {
    for (const std::string_view field : parts.group
                                            ? std::span<const std::string_view>(kGroupFields)
                                            : std::span<const std::string_view>(kLineFields)) {
        if (field == parts.field)
            return true;
    }
    return false;
}

// Stores the value of one of kLineFields; returns why it cannot, or "".
std::string StoreLine(LineRule& rule, std::string_view field, std::string_view value, int number) {
    if (field == "active_low") {
        if (value != "yes" && value != "no")
            return std::string("is neither yes nor no");
        rule.activeLow = value == "yes";
        return std::string();
    }
    if (field == "at_start") {
        if (value == "low")
            rule.atStart = StartLevel::Low;
        else if (value == "high")
            rule.atStart = StartLevel::High;
        else if (value == "last")
            rule.atStart = StartLevel::Last;
        else
            return std::string("is none of low, high or last");
        rule.atStartLine = number;
        return std::string();
    }
    if (field == "pulse")
        return CheckDuration(value, kLongestPulse, rule.pulse);
    rule.maxOnLine = number;
    return CheckDuration(value, kLongestSafetyOff, rule.maxOn);  // max_on
}

// Stores the value of one of kGroupFields; returns why it cannot, or "".
std::string StoreGroup(GroupRule& rule, std::string_view field, std::string_view value) {
    if (field == "at_start") {
        if (value == "first")
            rule.atStart = GroupStart::First;
        else if (value == "last")
            rule.atStart = GroupStart::Last;
        else
            return std::string("is neither first nor last");
        return std::string();
    }
    return CheckDuration(value, kLongestPulse, rule.deadTime);  // dead_time
}

}  // namespace

std::uint8_t LinePolicy::activeLowMask() const noexcept {
    unsigned mask = 0;
    for (std::size_t i = 0; i < kBitCount; ++i) {
        if (lines[i].activeLow)
            mask |= Bit(i).mask();
    }
    return static_cast<std::uint8_t>(mask);
}

bool LinePolicy::remembers() const noexcept {
    for (const LineRule& rule : lines) {
        if (rule.atStart == StartLevel::Last || rule.maxOn)
            return true;
    }
    for (const GroupRule& rule : groups) {
        if (rule.atStart == GroupStart::Last)
            return true;
    }
    return false;
}

LinePolicy ParseLinePolicy(std::string_view text, const std::string& name) {
    LinePolicy policy;
    policy.file = name;
    ReadKeyValueLines(text, name, [&](const KeyValueLine& line) {
        const std::optional<KeyParts> parts = SplitKey(line.key);
        if (!parts || !IsField(*parts))
            RefuseLine(name, line.number, "unknown key " + QuotedExcerpt(line.key));
        if (line.value.empty())
            RefuseLine(name, line.number, std::string(line.key) + " has no value");
        const std::string why =
            parts->group ? StoreGroup(policy.groups[static_cast<std::size_t>(parts->number - 1)],
                                      parts->field, line.value)
                         : StoreLine(policy.lines[static_cast<std::size_t>(parts->number)],
                                     parts->field, line.value, line.number);
        if (!why.empty()) {
            RefuseLine(name, line.number,
                       std::string(line.key) + " " + QuotedExcerpt(line.value) + " " + why);
        }
    });
    return policy;
}

LinePolicy LoadLinePolicy(const std::string& path) {
    return ParseLinePolicy(ReadRegularFile(path, kFileLimit), path);
}

std::string LocateLinePolicy(const std::string& given, const std::string& configHome) {
    if (!given.empty())
        return given;
    if (configHome.empty())
        return {};
    const std::string path = configHome + "/ostrel/" + kLinePolicyFileName;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return {};
    return path;
}

void CheckLineRule(const LinePolicy& policy, Bit bit, BitMode mode) {
    const LineRule& rule = policy.line(bit);
    const std::string line = std::to_string(bit.index());
    const int group = SwitchGroupOf(mode);
    if (rule.atStartLine != 0) {
        const std::string key = "line." + line + ".at_start";
        if (mode == BitMode::ModeMomentary || mode == BitMode::ModeLatched) {
            RefuseLine(policy.file, rule.atStartLine,
                       key + " is for toggle lines and lines of mode none; line " + line + " is " +
                           std::string(ModeWord(mode)) + ", held only while pressed");
        }
        if (group >= 0) {
            RefuseLine(policy.file, rule.atStartLine,
                       key + " is for toggle lines and lines of mode none; line " + line +
                           " is in switch group " + std::to_string(group + 1) + ": use group." +
                           std::to_string(group + 1) + ".at_start");
        }
    }
    if (rule.maxOnLine != 0 && mode != BitMode::ModeToggle && mode != BitMode::ModeMomentary &&
        mode != BitMode::ModeLatched) {
        RefuseLine(policy.file, rule.maxOnLine,
                   "line." + line + ".max_on is for toggle, momentary and latched lines; line " +
                       line +
                       (group >= 0 ? " is in switch group " + std::to_string(group + 1) +
                                         ", which always keeps one line on"
                                   : std::string(" is one the program never switches")));
    }
}

void CheckLinePolicy(const LinePolicy& policy, const std::array<BitMode, kBitCount>& modes) {
    for (std::size_t i = 0; i < kBitCount; ++i)
        CheckLineRule(policy, Bit(i), modes[i]);
}

}  // namespace ostrel
