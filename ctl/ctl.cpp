#include "ctl/ctl.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "ctl/bus_client.h"
#include "ctl/command_line.h"
#include "ctl/commands.h"

namespace ostrel::ctl {

namespace {

constexpr char kHelpHead[] =
    "Usage: ostrelctl [options] COMMAND [ARGUMENTS]\n"
    "Drives a running Ostrel over the D-Bus session bus.\n\n";
constexpr char kHelpTail[] =
    "\nExit status: 0 done, 1 run-time error in Ostrel, 2 bad usage, 3 no Ostrel\n"
    "running.\n";

int Report(const Failure& failure) {
    if (!failure.text.empty())
        std::fprintf(stderr, "ostrelctl: %s\n", failure.text.c_str());
    if (failure.usage)
        std::fputs("Try 'ostrelctl --help'.\n", stderr);
    return failure.status;
}

int RunCommandLine(int argc, const char* const* argv) {
    const CommandLine line = ParseCommandLine(argc, argv);
    if (line.help) {
        std::fputs((kHelpHead + CommandsHelp() + "\n" + OptionsHelp() + kHelpTail).c_str(), stdout);
        return kOk;
    }
    if (line.version) {
        std::puts(VersionText().c_str());
        return kOk;
    }
    if (line.words.empty())
        throw Failure{kUsage, "no command given", true};
    const Command* command = FindCommand(line.words.front());
    if (command == nullptr)
        throw Failure{kUsage, "unknown command " + line.words.front(), true};
    Arguments arguments =
        ReadArguments(*command, std::span<const std::string>(line.words).subspan(1));
    if (line.newToken && command->name != "web")
        throw Failure{kUsage, "--new-token goes with web only", true};
    arguments.newToken = line.newToken;
    Session session(line.port);
    return command->run(session, arguments);
}

}  // namespace

std::optional<std::int64_t> ParseDuration(std::string_view text) {
    double scale = 1;
    if (text.ends_with("ms")) {
        text.remove_suffix(2);
    } else if (text.ends_with('s')) {
        text.remove_suffix(1);
        scale = 1000;
    }
    // Digits with at most one point, an optional leading minus; no blanks,
    // no exponent, no plus.
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    std::size_t count = 0;
    std::size_t points = 0;
    for (const char c : digits) {
        if (c == '.')
            ++points;
        else if (c >= '0' && c <= '9')
            ++count;
        else
            return std::nullopt;
    }
    if (count == 0 || points > 1)
        return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    const double milliseconds = value * scale;
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > double(INT32_MAX))
        return std::nullopt;
    return std::llround(milliseconds);
}

int Run(int argc, const char* const* argv) {
    int status = kOk;
    try {
        status = RunCommandLine(argc, argv);
    } catch (const Failure& failure) {
        status = Report(failure);
    }
    std::fflush(stdout);
    return status;
}

}  // namespace ostrel::ctl
