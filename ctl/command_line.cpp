#include "ctl/command_line.h"

#include "ctl/bus_client.h"
#include "ctl/ctl.h"

namespace ostrel::ctl {

namespace {

struct Option {
    char letter;  // '\0' for none
    std::string_view name;
    std::string_view value;  // the value's name, empty for a flag
    std::string_view help;
};

constexpr Option kOptions[] = {
    {'h', "help", "", "Show this help and exit."},
    {'v', "version", "", "Show the program's version and exit."},
    {'\0', "port", "PORT",
     "The instance serving PORT: /dev/parportN, simulated,\n"
     "usbrelay:SERIAL, gpio:gpiochipN, ftdi:SERIAL, or its bus\n"
     "name's last part (parport0, simulated888, gpiochip0);\n"
     "needed when several instances run."},
    {'\0', "new-token", "",
     "With web: make a new pairing token first, which ends\n"
     "every session paired with the old one."},
};

[[noreturn]] void Refuse(std::string text) {
    throw Failure{kUsage, std::move(text), true};
}

bool LooksNegative(std::string_view word) {
    return word.size() > 1 && word[0] == '-' && word[1] >= '0' && word[1] <= '9';
}

void SetFlag(CommandLine& line, std::string_view name) {
    (name == "help" ? line.help : line.version) = true;
}

void SetPort(CommandLine& line, std::string value) {
    if (line.port)
        Refuse("--port is given more than once");
    if (value.empty())
        Refuse("--port needs a value; it is empty");
    line.port = std::move(value);
}

// A word "--NAME" or "--NAME=VALUE"; `next` is the following word, taken as
// the value of --port NAME; returns whether it was.
bool ReadLong(CommandLine& line, std::string_view word, const char* next) {
    const std::size_t equals = word.find('=');
    const std::string_view name =
        word.substr(2, equals == std::string_view::npos ? equals : equals - 2);
    if (name == "port") {
        if (equals != std::string_view::npos) {
            SetPort(line, std::string(word.substr(equals + 1)));
            return false;
        }
        if (next == nullptr)
            Refuse("--port needs a value");
        SetPort(line, next);
        return true;
    }
    if (name == "new-token" && equals == std::string_view::npos) {
        line.newToken = true;
        return false;
    }
    if ((name == "help" || name == "version") && equals == std::string_view::npos) {
        SetFlag(line, name);
        return false;
    }
    Refuse("unknown option --" + std::string(name));
}

void ReadShort(CommandLine& line, std::string_view word) {
    for (const char letter : word.substr(1)) {
        if (letter == 'h')
            line.help = true;
        else if (letter == 'v')
            line.version = true;
        else
            Refuse(std::string("unknown option -") + letter);
    }
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    bool ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (ended || word.size() < 2 || word[0] != '-' || LooksNegative(word)) {
            line.words.emplace_back(word);
        } else if (word == "--") {
            ended = true;
        } else if (word[1] == '-') {
            if (ReadLong(line, word, i + 1 < argc ? argv[i + 1] : nullptr))
                ++i;
        } else {
            ReadShort(line, word);
        }
    }
    return line;
}

std::string OptionsHelp() {
    std::string text = "Options:\n";
    for (const Option& option : kOptions) {
        std::string names = "  ";
        if (option.letter != '\0')
            names += std::string("-") + option.letter + ", ";
        names += "--" + std::string(option.name);
        if (!option.value.empty())
            names += " " + std::string(option.value);
        names.resize(std::max<std::size_t>(names.size() + 2, 22), ' ');
        std::string_view help = option.help;
        for (std::size_t end; (end = help.find('\n')) != std::string_view::npos;) {
            text += names + std::string(help.substr(0, end)) + "\n";
            names.assign(22, ' ');
            help.remove_prefix(end + 1);
        }
        text += names + std::string(help) + "\n";
    }
    return text;
}

std::string VersionText() {
    return "ostrelctl " OSTREL_VERSION;
}

}  // namespace ostrel::ctl
