#pragma once
// ostrelctl's options, read by the rules ostrel follows too
// (cli/command_line_rules.h): -h/--help, -v/--version, --port PORT or
// --port=PORT (once, never empty), --new-token (for web), "--" ends the options, and a word that
// starts with "-" and a digit is an argument (a negative number). Options
// may stand anywhere among the words; short ones may be grouped ("-hv").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::ctl {

struct CommandLine {
    bool help = false;
    bool version = false;
    std::optional<std::string> port;
    bool newToken = false;           // --new-token (for web)
    std::vector<std::string> words;  // the command and its arguments
};

// Throws Failure (status 2, with the hint to --help) for an unknown option
// ("unknown option -p"), --port without its value, empty or twice.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The options' part of the help, one option a line.
std::string OptionsHelp();

// "ostrelctl <version>".
std::string VersionText();

}  // namespace ostrel::ctl
