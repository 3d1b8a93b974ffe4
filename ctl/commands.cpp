#include "ctl/commands.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwctype>

#include <unistd.h>

#include "base/text.h"
#include "base/utf8.h"
#include "control/instance_names.h"
#include "ctl/ctl.h"
#include "ctl/terminal_qr.h"
#include "ctl/watch.h"
#include "ports/port_list.h"

namespace ostrel::ctl {

namespace {

constexpr std::size_t kBits = 8;

[[noreturn]] void Refuse(std::string text) {
    throw Failure{kUsage, std::move(text), true};
}

void Out(const std::string& line) {
    std::fputs((line + '\n').c_str(), stdout);
}

// ---- Lines by number or caption

bool IsWholeNumber(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

LineName ReadLine(std::string_view word) {
    if (!IsWholeNumber(word))
        return {std::nullopt, std::string(word)};
    std::int32_t bit = 0;
    const char* first = word.data() + (word.front() == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, word.data() + word.size(), bit);
    if (error != std::errc() || end != word.data() + word.size())
        Refuse("bit: " + std::string(word) + " is outside 0..7");
    return {bit, {}};
}

// "0 "Lamp", 1 "Pump", 2 (no caption), ..." for a message.
std::string CaptionList(const std::vector<std::string>& captions) {
    std::string list;
    for (std::size_t bit = 0; bit < captions.size(); ++bit) {
        list += (bit == 0 ? "" : ", ") + std::to_string(bit) + " " +
                (captions[bit].empty() ? "(no caption)"
                                       : "\"" + Escaped(captions[bit], std::string::npos) + "\"");
    }
    return list;
}

std::int32_t FindCaption(const std::vector<std::string>& captions, const std::string& caption) {
    for (const bool ignoringCase : {false, true}) {
        std::vector<std::int32_t> found;
        for (std::size_t bit = 0; bit < captions.size(); ++bit) {
            if (!captions[bit].empty() &&
                (ignoringCase ? FoldCase(captions[bit]) == FoldCase(caption)
                              : captions[bit] == caption))
                found.push_back(std::int32_t(bit));
        }
        if (found.size() == 1)
            return found.front();
        if (found.size() > 1) {
            Refuse("'" + Escaped(caption, std::string::npos) + "' is the caption of bits " +
                   std::to_string(found[0]) + " and " + std::to_string(found[1]) +
                   ": give the bit number instead; the captions are: " + CaptionList(captions));
        }
    }
    Refuse("no line is called '" + Escaped(caption, std::string::npos) +
           "': give a bit number 0..7 or a caption; the captions are: " + CaptionList(captions));
}

// The bits the lines name, asking the instance for its captions once when
// one of them is a caption.
std::vector<std::int32_t> Resolve(const Instance& instance, const std::vector<LineName>& lines) {
    std::vector<std::string> captions;
    if (std::any_of(lines.begin(), lines.end(), [](const LineName& line) { return !line.bit; }))
        captions = ReadStrings(instance.Call("GetCaptions").get());
    std::vector<std::int32_t> bits;
    for (const LineName& line : lines)
        bits.push_back(line.bit ? *line.bit : FindCaption(captions, line.caption));
    return bits;
}

// ---- The handlers

Append Ints(std::int32_t first, std::int32_t second) {
    return [=](sd_bus_message* call) { return sd_bus_message_append(call, "ii", first, second); };
}

int OnLine(Session& session, const Arguments& arguments, const char* method) {
    const Instance& instance = session.instance();
    const std::int32_t bit = Resolve(instance, arguments.lines).front();
    instance.Call(method,
                  [bit](sd_bus_message* call) { return sd_bus_message_append(call, "i", bit); });
    return kOk;
}

int RunClick(Session& session, const Arguments& arguments) {
    return OnLine(session, arguments, "Click");
}

int RunPress(Session& session, const Arguments& arguments) {
    return OnLine(session, arguments, "Press");
}

int RunRelease(Session& session, const Arguments& arguments) {
    return OnLine(session, arguments, "Release");
}

int RunPulse(Session& session, const Arguments& arguments) {
    const Instance& instance = session.instance();
    const std::int32_t bit = Resolve(instance, arguments.lines).front();
    // A pulse's reply comes after its release; the line's own pulse is an
    // hour at the most.
    constexpr std::int32_t kLongestOwnPulseMs = 3'600'000;
    const std::int32_t length = arguments.milliseconds.value_or(kLongestOwnPulseMs);
    const std::uint64_t timeout = kDefaultTimeoutUs + std::uint64_t(std::max(length, 0)) * 1000;
    if (arguments.milliseconds) {
        instance.Call("Pulse", Ints(bit, *arguments.milliseconds), timeout);
    } else {
        instance.Call(
            "PulseOwn",
            [bit](sd_bus_message* call) { return sd_bus_message_append(call, "i", bit); }, timeout);
    }
    return kOk;
}

int RunSet(Session& session, const Arguments& arguments) {
    const Instance& instance = session.instance();
    const std::vector<std::int32_t> bits = Resolve(instance, arguments.lines);
    instance.Call("SetLines", [&](sd_bus_message* call) {
        int result = sd_bus_message_open_container(call, 'a', "(ib)");
        for (std::size_t i = 0; result >= 0 && i < bits.size(); ++i)
            result = sd_bus_message_append(call, "(ib)", bits[i], int(arguments.states[i]));
        return result < 0 ? result : sd_bus_message_close_container(call);
    });
    return kOk;
}

int RunGet(Session& session, const Arguments& arguments) {
    const Instance& instance = session.instance();
    if (!arguments.lines.empty()) {
        const std::int32_t bit = Resolve(instance, arguments.lines).front();
        if (bit < 0 || bit >= std::int32_t(kBits))
            Refuse("bit: " + std::to_string(bit) + " is outside 0..7");
        Out(std::to_string((ReadByte(instance.Call("GetLevels").get()) >> bit) & 1));
        return kOk;
    }
    const std::vector<std::string> captions = ReadStrings(instance.Call("GetCaptions").get());
    const std::vector<std::int32_t> modes = ReadInts(instance.Call("GetModes").get());
    const std::uint8_t levels = ReadByte(instance.Call("GetLevels").get());
    for (std::size_t bit = 0; bit < kBits; ++bit) {
        Out(std::to_string(bit) + "\t" +
            Escaped(bit < captions.size() ? captions[bit] : std::string(), std::string::npos) +
            "\t" + std::to_string(bit < modes.size() ? modes[bit] : 0) + "\t" +
            std::to_string((levels >> bit) & 1));
    }
    return kOk;
}

int RunWatch(Session& session, const Arguments&) {
    Watch(session.instance());
}

int RunReload(Session& session, const Arguments&) {
    session.instance().Call("Reload");
    return kOk;
}

int RunPorts(Session&, const Arguments&) {
    std::fputs(ListedPortsText(ListPorts()).c_str(), stdout);
    return kOk;
}

// The page's address with its pairing token, and its QR code on a terminal.
int RunWeb(Session& session, const Arguments& arguments) {
    const std::string address =
        ReadString(session.instance()
                       .Call("GetWebAddress",
                             [&](sd_bus_message* call) {
                                 return sd_bus_message_append(call, "b", int(arguments.newToken));
                             })
                       .get());
    Out(address);
    if (::isatty(STDOUT_FILENO) == 1) {
        std::string why;
        if (const std::optional<std::string> code = TerminalQrCode(address, why))
            std::fputs(code->c_str(), stdout);
        else
            std::fprintf(stderr, "ostrelctl: no QR code: %s\n", why.c_str());
    }
    return kOk;
}

constexpr Command kCommands[] = {
    {"click", "LINE", "click the line's button, as with the mouse", Takes::Line, RunClick},
    {"press", "LINE", "press it (a mouse button goes down on it)", Takes::Line, RunPress},
    {"release", "LINE", "release it", Takes::Line, RunRelease},
    {"pulse", "LINE [TIME]",
     "press it, release it TIME later: 250ms, 1.5s, or bare\n"
     "milliseconds; without a TIME, after the line's own\n"
     "pulse time",
     Takes::LineAndOptionalTime, RunPulse},
    {"set", "LINE=on|off...",
     "bring lines to states, in order, in one call: a toggle\n"
     "line is clicked when it differs, a switch-group member\n"
     "is selected (on), a momentary line is pressed (on) or\n"
     "released (off); set LINE on|off does the same for one",
     Takes::LineStates, RunSet},
    {"get", "[LINE]",
     "one line per bit: number, caption, mode, level (tab-\n"
     "separated; a control character in a caption is escaped:\n"
     "\\t, \\n, \\\\, \\x1b); with a LINE only its level, 0 or 1",
     Takes::OptionalLine, RunGet},
    {"watch", "",
     "one line per change of the lines or indicators, with its\n"
     "time and its cause, until interrupted",
     Takes::Nothing, RunWatch},
    {"reload", "", "reread the settings file and start the outputs again", Takes::Nothing,
     RunReload},
    {"ports", "", "the ports Ostrel could drive here (needs no running\nOstrel)", Takes::Nothing,
     RunPorts},
    {"web", "",
     "the address of the page for phones with its pairing\n"
     "token, and on a terminal its QR code to scan; exit 3\n"
     "when Ostrel serves no page; --new-token first makes a\n"
     "new token, ending every session paired with the old one",
     Takes::Nothing, RunWeb},
};

// ---- Reading the arguments

bool ReadState(std::string_view word) {
    for (const char* on : {"on", "1"}) {
        if (std::equal(word.begin(), word.end(), on, on + std::strlen(on), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            }))
            return true;
    }
    for (const char* off : {"off", "0"}) {
        if (std::equal(word.begin(), word.end(), off, off + std::strlen(off), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            }))
            return false;
    }
    Refuse("'" + Escaped(word, std::string::npos) + "' is not a state: give on or off");
}

void ReadLineStates(std::span<const std::string> words, Arguments& arguments) {
    const auto pairs = std::all_of(words.begin(), words.end(), [](const std::string& word) {
        return word.find('=') != std::string::npos;
    });
    if (words.size() == 2 && words[0].find('=') == std::string::npos &&
        words[1].find('=') == std::string::npos) {
        arguments.lines.push_back(ReadLine(words[0]));
        arguments.states.push_back(ReadState(words[1]));
        return;
    }
    if (words.empty() || !pairs) {
        Refuse(
            "set takes a line and a state (on or off), or LINE=on|off for each of several "
            "lines");
    }
    for (const std::string& word : words) {
        const std::size_t equals = word.rfind('=');
        if (equals == 0)
            Refuse("'" + Escaped(word, std::string::npos) +
                   "' names no line: give LINE=on or LINE=off");
        arguments.lines.push_back(ReadLine(std::string_view(word).substr(0, equals)));
        arguments.states.push_back(ReadState(std::string_view(word).substr(equals + 1)));
    }
}

std::int32_t ReadTime(std::string_view word) {
    const std::optional<std::int64_t> milliseconds = ParseDuration(word);
    if (milliseconds)
        return std::int32_t(*milliseconds);
    if (IsWholeNumber(word) && word.front() != '+')
        Refuse("milliseconds: " + std::string(word) + " is outside 0.." + std::to_string(INT_MAX));
    Refuse("'" + Escaped(word, std::string::npos) +
           "' is not a time: give 250ms, 1.5s, or milliseconds");
}

// What the Takes of a row says for a wrong number of words.
void CheckCount(const Command& command, std::size_t count) {
    struct Count {
        std::size_t least, most;
        const char* takes;
    };
    static constexpr Count kCounts[] = {
        {0, 0, "no argument"},
        {1, 1, "a line (a bit number or a caption)"},
        {0, 1, "at most a line (a bit number or a caption)"},
        {1, 2, "a line and maybe a time (250ms, 1.5s, or milliseconds)"},
        {0, SIZE_MAX, ""},  // read by ReadLineStates
    };
    const Count& wanted = kCounts[static_cast<int>(command.takes)];
    if (count < wanted.least || count > wanted.most)
        Refuse(std::string(command.name) + " takes " + wanted.takes);
}

}  // namespace

std::span<const Command> Commands() {
    return kCommands;
}

const Command* FindCommand(std::string_view name) {
    for (const Command& command : kCommands) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

Arguments ReadArguments(const Command& command, std::span<const std::string> words) {
    CheckCount(command, words.size());
    Arguments arguments;
    switch (command.takes) {
        case Takes::Nothing:
            break;
        case Takes::Line:
        case Takes::OptionalLine:
            if (!words.empty())
                arguments.lines.push_back(ReadLine(words[0]));
            break;
        case Takes::LineAndOptionalTime:
            arguments.lines.push_back(ReadLine(words[0]));
            if (words.size() > 1)
                arguments.milliseconds = ReadTime(words[1]);
            break;
        case Takes::LineStates:
            ReadLineStates(words, arguments);
            break;
    }
    return arguments;
}

std::string CommandsHelp() {
    std::string text =
        "Commands (LINE is a bit number 0..7 or a button caption, matched exactly,\n"
        "else ignoring case):\n";
    for (const Command& command : kCommands) {
        std::string head = "  " + std::string(command.name);
        if (!command.usage.empty())
            head += " " + std::string(command.usage);
        head.resize(std::max<std::size_t>(head.size() + 2, 22), ' ');
        std::string_view summary = command.summary;
        for (std::size_t end; (end = summary.find('\n')) != std::string_view::npos;) {
            text += head + std::string(summary.substr(0, end)) + "\n";
            head.assign(22, ' ');
            summary.remove_prefix(end + 1);
        }
        text += head + std::string(summary) + "\n";
    }
    return text;
}

// ---- The session

const Instance& Session::instance() {
    if (!m_instance)
        Choose();
    return *m_instance;
}

void Session::Choose() {
    m_bus = OpenSessionBus();
    // One port named: its bus name is known, and the call itself says
    // whether anyone owns it.
    if (m_port && *m_port != "simulated") {
        m_instance.emplace(m_bus.get(), control::BusNameFor(*m_port),
                           "no Ostrel is running on port " + Escaped(*m_port, std::string::npos));
        return;
    }
    std::vector<std::string> matching;
    for (std::string& name : ListNames(m_bus.get())) {
        const std::string instance = control::InstanceOf(name);
        if (!instance.empty() && (!m_port || control::InstanceMatches(instance, *m_port)))
            matching.push_back(std::move(name));
    }
    std::sort(matching.begin(), matching.end());
    if (matching.empty()) {
        throw Failure{kNotRunning, m_port ? "no Ostrel is running on port " + *m_port
                                          : std::string("no Ostrel is running")};
    }
    if (matching.size() > 1) {
        std::fprintf(stderr,
                     "ostrelctl: %zu Ostrel instances are running; choose one with --port:\n",
                     matching.size());
        for (const std::string& name : matching) {
            std::string port;
            try {
                port = ReadString(
                    Instance(m_bus.get(), name, {}).Call("GetPort", {}, 2'000'000).get());
            } catch (const Failure&) {
                // Listed without its port.
            }
            std::fprintf(stderr, "  --port %-20s %s\n", control::InstanceOf(name).c_str(),
                         Escaped(port, std::string::npos).c_str());
        }
        throw Failure{kUsage, {}};
    }
    m_instance.emplace(m_bus.get(), matching.front(), "Ostrel is no longer running");
}

}  // namespace ostrel::ctl
