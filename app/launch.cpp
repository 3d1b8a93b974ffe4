#include "app/launch.h"

#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <utility>

#include "app/command_line.h"
#include "app/program.h"
#include "app/program_files.h"
#include "ui/error_boundary.h"

namespace ostrel {

int Launch(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = ParseCommandLine(arguments);
    if (const auto status = AnswerCommandLine(commandLine, stdout, stderr))
        return *status;

    GuardedApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ostrel.Ostrel"));
    ProgramOptions options;
    try {
        options = ProgramOptionsFor(commandLine, stderr);
    } catch (...) {
        ReportRuntimeErrorAndExit(ErrorFromCurrentException());
    }
    return RunProgram(std::move(options));
}

}  // namespace ostrel
