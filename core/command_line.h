#pragma once
// The command line of the ostrel program and of the service ostreld:
//   ostrel [--settings FILE] [--port DEVICE] [--mqtt FILE] [--lines FILE] [--web FILE]
//   ostrel --list-ports [--settings FILE]
//   ostrel --port ftdi:list
//   ostrel --help | --version
// It is read before any window or display connection exists, so --help,
// --version and a bad command line work without a display. For ostrel, Qt's
// own options (-platform NAME, -style NAME, -reverse, ...) are accepted and
// left to Qt.

#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line_rules.h"
#include "ports/port_request.h"

namespace ostrel {

// The exit status of a command line the program cannot run with.
inline constexpr int kBadCommandLineStatus = cli::kUsageStatus;

struct CommandLine {
    enum class Action {
        Run,          // start the program
        ShowHelp,     // print the usage and the help text, exit 0
        ShowVersion,  // print "ostrel <version>", exit 0
        ListPorts,    // print the ports the program could drive, exit 0
        ListFtdi,     // --port ftdi:list: print the connected FTDI devices, exit 0
        Refuse,       // print `reason` and the usage to standard error, exit 2
    };
    Action action = Action::Run;
    std::string settingsPath;  // --settings FILE, its bytes; empty when not given
    PortRequest port;          // --port DEVICE; by default the program's own choice
    QString reason;            // Refuse: one line, without the program's name
    std::string mqttPath;      // --mqtt FILE; empty when not given
    std::string linesPath;     // --lines FILE; empty when not given
    std::string webPath;       // --web FILE; empty when not given
};

// Which program a command line is for.
struct ProgramText {
    QString name;            // "ostrel": the usage line, the version, a refusal
    QString description;     // what --help says after the options
    bool qtOptions;          // Qt's own options are accepted and left to Qt
    bool listPorts = false;  // --list-ports is offered
};

// The windowed program's.
const ProgramText& OstrelText();

// Reads `arguments` (the program's name first), the bytes of argv as they
// are: a file name is handed to the system exactly as it was given, whether
// or not it is UTF-8. Unknown options, a missing or empty value, a --port the
// program cannot use, and any argument that is not an option are refused.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const ProgramText& program = OstrelText());

// "Usage: ostrel [options]", the options and what the program does with its
// settings file, for --help.
QString HelpText(const ProgramText& program = OstrelText());

// What --help says of the line policy file and its keys (both programs).
QString LinePolicyHelp();

// "ostrel 1.1".
QString VersionText(const ProgramText& program = OstrelText());

// Prints what `commandLine` asks for: help, version and the FTDI devices
// (found in the real sysfs) to `out`, a refusal
// (the reason, then the usage) to `err`. Returns the status to exit with, or
// nothing when the program is to run.
std::optional<int> AnswerCommandLine(const CommandLine& commandLine, std::FILE* out, std::FILE* err,
                                     const ProgramText& program = OstrelText());

}  // namespace ostrel
