#include "mqtt/mqtt_topics.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "base/utf8.h"

namespace ostrel::mqtt {

namespace {

// A payload as a log line may show it: control characters and bytes that are
// no UTF-8 as '?', at most 40 bytes, in quotes.
std::string Shown(std::string_view payload) {
    constexpr std::size_t kShown = 40;
    std::string text = "\"";
    std::size_t i = 0;
    while (i < payload.size() && i < kShown) {
        const std::size_t start = i;
        const char32_t c = NextCodePoint(payload, i);
        if (c == kInvalidCodePoint || c < 0x20 || c == 0x7f) {
            text += '?';
            i = start + 1;
        } else {
            text += payload.substr(start, i - start);
        }
    }
    return text + (i < payload.size() ? "\u2026\"" : "\"");
}

// 0..9 from a one-digit text; -1 otherwise.
int Digit(std::string_view text) {
    return text.size() == 1 && text[0] >= '0' && text[0] <= '9' ? text[0] - '0' : -1;
}

ParsedMessage Refused(std::string reason) {
    return {std::nullopt, std::move(reason)};
}

ParsedMessage Parsed(Command::Action action, Bit bit,
                     std::optional<int> milliseconds = std::nullopt) {
    return {Command{action, bit, milliseconds}, {}};
}

std::string LineName(Bit bit) {
    return "line " + std::to_string(bit.index());
}

ParsedMessage ParseLine(std::string_view base, Bit bit, std::string_view payload,
                        const Lines& lines) {
    const std::string_view word = TrimBlanks(payload);
    const BitMode mode = lines.modes[bit.index()];
    switch (mode) {
        case BitMode::ModeToggle:
            if (SameWordIgnoringCase(word, "ON"))
                return Parsed(Command::Action::On, bit);
            if (SameWordIgnoringCase(word, "OFF"))
                return Parsed(Command::Action::Off, bit);
            if (SameWordIgnoringCase(word, "TOGGLE"))
                return Parsed(Command::Action::Click, bit);
            return Refused(LineName(bit) + " (" + std::string(ModeWord(mode)) +
                           ") takes ON, OFF or TOGGLE, not " + Shown(payload));
        case BitMode::ModeMomentary:
        case BitMode::ModeLatched: {
            if (SameWordIgnoringCase(word, "PRESS"))
                return Parsed(Command::Action::Press, bit);
            if (SameWordIgnoringCase(word, "RELEASE"))
                return Parsed(Command::Action::Release, bit);
            const std::string_view keyword = word.substr(0, word.find_first_of(" \t"));
            if (SameWordIgnoringCase(keyword, "PULSE")) {
                std::string_view digits = TrimBlanks(word.substr(keyword.size()));
                if (digits.empty())
                    return Parsed(Command::Action::Pulse, bit);
                // Leading zeros are the same number.
                while (digits.size() > 1 && digits.front() == '0')
                    digits.remove_prefix(1);
                long long ms = digits.empty() || digits.size() > 7 ? -1 : 0;
                for (const char c : digits)
                    ms = c >= '0' && c <= '9' && ms >= 0 ? ms * 10 + (c - '0') : -1;
                if (ms >= 0 && ms <= kMaxPulseMilliseconds)
                    return Parsed(Command::Action::Pulse, bit, static_cast<int>(ms));
                return Refused(LineName(bit) + ": PULSE takes milliseconds from 0 to " +
                               std::to_string(kMaxPulseMilliseconds) + ", not " + Shown(payload));
            }
            return Refused(LineName(bit) + " (" + std::string(ModeWord(mode)) + ")" +
                           " takes PRESS, RELEASE, PULSE or PULSE <ms>, not " + Shown(payload));
        }
        default:
            break;
    }
    if (const int group = SwitchGroupOf(mode); group >= 0) {
        return Refused(LineName(bit) + " is in switch group " + std::to_string(group + 1) +
                       ": select it on " + GroupSetTopic(base, group + 1));
    }
    return Refused(LineName(bit) + " has no action (mode " +
                   std::to_string(static_cast<int>(mode)) + "); " + Shown(payload) +
                   " changes nothing");
}

ParsedMessage ParseGroup(int group, std::string_view payload, const Lines& lines) {
    const std::vector<Bit> members = GroupMembers(lines, group);
    const std::string name = "switch group " + std::to_string(group);
    if (members.empty())
        return Refused(name + " has no members");
    const std::vector<std::string> options = GroupOptions(lines, group);
    const std::string_view wanted = TrimBlanks(payload);
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (options[i] == wanted)
            return Parsed(Command::Action::Click, members[i]);
    }
    // As ostrelctl finds a caption: else the one option that matches ignoring case.
    std::vector<Bit> folded;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (FoldCase(options[i]) == FoldCase(wanted))
            folded.push_back(members[i]);
    }
    if (folded.size() == 1)
        return Parsed(Command::Action::Click, folded.front());
    const int digit = Digit(wanted);
    for (const Bit member : members) {
        if (static_cast<int>(member.index()) == digit)
            return Parsed(Command::Action::Click, member);
    }
    std::string list;
    for (const std::string& option : options)
        list += (list.empty() ? "" : ", ") + Shown(option);
    return Refused(name + " has no member " + Shown(payload) + " (members: " + list + ")");
}

}  // namespace

std::string StatusTopic(std::string_view base) {
    return std::string(base) + "/status";
}

std::string LineStateTopic(std::string_view base, Bit bit) {
    return std::string(base) + "/line/" + std::to_string(bit.index()) + "/state";
}

std::string LineSetTopic(std::string_view base, Bit bit) {
    return std::string(base) + "/line/" + std::to_string(bit.index()) + "/set";
}

std::string GroupStateTopic(std::string_view base, int group) {
    return std::string(base) + "/group/" + std::to_string(group) + "/state";
}

std::string GroupSetTopic(std::string_view base, int group) {
    return std::string(base) + "/group/" + std::to_string(group) + "/set";
}

std::vector<Bit> GroupMembers(const Lines& lines, int group) {
    std::vector<Bit> members;
    for (std::size_t i = 0; i < kBitCount; ++i) {
        if (SwitchGroupOf(lines.modes[i]) == group - 1)
            members.emplace_back(i);
    }
    return members;
}

std::vector<std::string> GroupOptions(const Lines& lines, int group) {
    const std::vector<Bit> members = GroupMembers(lines, group);
    std::vector<std::string> options;
    for (const Bit member : members) {
        const std::string_view caption = TrimBlanks(lines.captions[member.index()]);
        const bool shared = std::count_if(members.begin(), members.end(), [&](Bit other) {
                                return TrimBlanks(lines.captions[other.index()]) == caption;
                            }) > 1;
        options.push_back(caption.empty() || shared ? std::to_string(member.index())
                                                    : std::string(caption));
    }
    // A caption that reads as another member's number would take its place.
    for (std::size_t i = 0; i < options.size(); ++i) {
        const int digit = Digit(options[i]);
        if (digit >= 0 && digit != static_cast<int>(members[i].index()))
            options[i] = std::to_string(members[i].index());
    }
    return options;
}

std::string SelectedOption(const Lines& lines, int group, std::uint8_t levels) {
    const std::vector<Bit> members = GroupMembers(lines, group);
    const std::vector<std::string> options = GroupOptions(lines, group);
    for (std::size_t i = 0; i < members.size(); ++i) {
        if ((levels & members[i].mask()) != 0)
            return options[i];
    }
    return {};
}

std::string GroupStatePayload(const Lines& lines, int group, std::uint8_t levels) {
    std::string option = SelectedOption(lines, group, levels);
    return option.empty() ? "None" : option;
}

ParsedMessage ParseMessage(std::string_view base, std::string_view topic, std::string_view payload,
                           const Lines& lines) {
    const std::string unknown = "unknown topic " + Shown(topic);
    if (topic.size() <= base.size() || topic.substr(0, base.size()) != base ||
        topic[base.size()] != '/')
        return Refused(unknown);
    const std::string_view rest = topic.substr(base.size() + 1);
    // "line/N/set" or "group/g/set", N and g one digit.
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos || rest.size() != slash + 6 ||
        rest.substr(slash + 2) != "/set")
        return Refused(unknown);
    const std::string_view kind = rest.substr(0, slash);
    const int number = Digit(rest.substr(slash + 1, 1));
    if (kind == "line" && number >= 0 && number < static_cast<int>(kBitCount))
        return ParseLine(base, number, payload, lines);
    if (kind == "group" && number >= 1 && number <= kGroupCount)
        return ParseGroup(number, payload, lines);
    return Refused(unknown);
}

}  // namespace ostrel::mqtt
