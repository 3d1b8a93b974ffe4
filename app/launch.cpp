#include "app/launch.h"

#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <utility>

#include "app/command_line.h"
#include "app/program.h"
#include "app/program_files.h"
#include "app/second_launch.h"
#include "engine/port_list.h"
#include "ui/error_boundary.h"

namespace ostrel {

int Launch(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = ParseCommandLine(arguments);
    if (const auto status = AnswerCommandLine(commandLine, stdout, stderr))
        return *status;
    if (commandLine.action == CommandLine::Action::ListPorts) {
        // No display, no settings, nothing opened for writing.
        std::fputs(ListedPortsText(ListPorts()).c_str(), stdout);
        return 0;
    }

    GuardedApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ostrel.Ostrel"));
    // The X11 class the menu entry's StartupWMClass names, whatever the
    // executable is called.
    QCoreApplication::setApplicationName(QStringLiteral("ostrel"));
    ProgramOptions options;
    try {
        options = ProgramOptionsFor(commandLine, stderr);
    } catch (...) {
        ReportRuntimeErrorAndExit(ErrorFromCurrentException());
    }
    if (BringRunningInstanceForward(options))
        return 0;
    return RunProgram(std::move(options));
}

}  // namespace ostrel
