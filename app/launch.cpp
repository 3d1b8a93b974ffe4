#include "app/launch.h"

#include <QGuiApplication>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/program.h"
#include "app/program_files.h"
#include "ui/main/error_boundary.h"

namespace ostrel {

int Launch(int argc, char** argv) {
    const CommandLine commandLine = ParseCommandLine(std::vector<std::string>(argv, argv + argc));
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
