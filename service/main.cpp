// ostreld: drives eight output lines (a parallel port, a USB relay board, a
// GPIO chip, an FTDI bit-bang board or the simulated port) without a window,
// for scripts and other programs on the D-Bus session bus.

#include <QString>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/command_line.h"
#include "core/process_start.h"
#include "core/program_files.h"
#include "service/service.h"

namespace {

const QString kDescription =
    QStringLiteral(
        "Drives eight output lines without a window: the data lines of a PC parallel\n"
        "port, the relays of a USB relay board, the lines of a GPIO chip, the pins of\n"
        "an FTDI bit-bang board, or the simulated port. The same settings, start-up\n"
        "and control interface on the D-Bus session bus as ostrel, so ostrelctl and\n"
        "other programs work the lines. SIGHUP rereads the settings and starts the outputs\n"
        "again; SIGTERM or SIGINT releases a held or pulsing bit and ends it, the\n"
        "other lines keeping their levels. Run it as the systemd user service\n"
        "ostreld.service (`systemctl --user enable --now ostreld`).\n"
        "\n"
        "The settings file is the one given with --settings; else ostrel.cfg in the\n"
        "current directory, when there is one; else $XDG_CONFIG_HOME/ostrel/ostrel.cfg\n"
        "(~/.config/ostrel/ostrel.cfg). When there is none of these, the sample settings\n"
        "installed with the program are copied to ~/.config/ostrel/ostrel.cfg first.\n"
        "\n") +
    ostrel::LinePolicyHelp() +
    QStringLiteral(
        "\n"
        "Exit status: 0 when ended by SIGTERM or SIGINT, 1 after a run-time error\n"
        "(one line on standard error), 2 for a bad command line.");

const ostrel::ProgramText kOstreld{QStringLiteral("ostreld"), kDescription, false};

}  // namespace

int main(int argc, char** argv) {
    ostrel::BeginProcess();
    const ostrel::CommandLine commandLine =
        ostrel::ParseCommandLine(std::vector<std::string>(argv, argv + argc), kOstreld);
    if (const auto status = ostrel::AnswerCommandLine(commandLine, stdout, stderr, kOstreld))
        return *status;

    ostrel::ServiceApplication app(argc, argv);
    ostrel::ProgramOptions options;
    try {
        options = ostrel::ProgramOptionsFor(commandLine, stderr, "ostreld");
    } catch (...) {
        ostrel::EndServiceWithError(ostrel::ErrorFromCurrentException());
    }
    return ostrel::RunService(std::move(options));
}
