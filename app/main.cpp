// Ostrel: drives the eight data lines of a PC parallel port from on-screen
// buttons.

#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <utility>

#include "app/command_line.h"
#include "app/program.h"
#include "app/program_files.h"
#include "ui/main/error_boundary.h"

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ostrel::CommandLine commandLine = ostrel::ParseCommandLine(arguments);
    if (const auto status = ostrel::AnswerCommandLine(commandLine, stdout, stderr))
        return *status;

    ostrel::GuardedApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ostrel.Ostrel"));
    ostrel::ProgramOptions options;
    try {
        options = ostrel::ProgramOptionsFor(commandLine, stderr);
    } catch (...) {
        ostrel::ReportRuntimeErrorAndExit(ostrel::ErrorFromCurrentException());
    }
    return ostrel::RunProgram(std::move(options));
}
