#include "app/launch.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/program.h"
#include "app/x11_pixels.h"
#include "core/command_line.h"
#include "core/outside_end.h"
#include "core/program_files.h"
#include "core/second_launch.h"
#include "ports/port_list.h"
#include "ui/error_boundary.h"

namespace ostrel {

namespace {

// Qt's messages while the application connects to the display. Qt ends the
// process with qFatal() (abort, a core dump) when no platform plugin starts:
// no X server, no Wayland compositor, an unknown -platform. That is said here
// in one line, with what to do, and the process ends with status 1. When the
// connection is made, the messages held back go on to Qt's handler as usual.
class DisplayConnection {
public:
    DisplayConnection() {
        s_held.clear();
        s_previous = qInstallMessageHandler(&DisplayConnection::Hold);
    }
    ~DisplayConnection() {
        qInstallMessageHandler(s_previous);
        for (const Held& message : s_held)
            s_previous(message.type, QMessageLogContext(), message.text);
        s_held.clear();
    }
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

private:
    struct Held {
        QtMsgType type;
        QString text;
    };

    static void Hold(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtFatalMsg) {
            s_held.push_back({type, text});
            return;
        }
        QString plugin;
        for (const Held& message : s_held) {
            const QRegularExpressionMatch named =
                QRegularExpression(QStringLiteral("platform plugin \"([^\"]*)\""))
                    .match(message.text);
            if (named.hasMatch())
                plugin = named.captured(1);
        }
        const QString line =
            QStringLiteral(
                "ostrel: there is no display to show the window on%1: set DISPLAY "
                "(X11) or WAYLAND_DISPLAY (Wayland) to a running display, or give "
                "-platform offscreen to run without one (for tests)\n")
                .arg(plugin.isEmpty()
                         ? QString()
                         : QStringLiteral(" (the platform \"%1\" could not start)").arg(plugin));
        std::fputs(line.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        ::_exit(1);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QList<Held> s_held;
};

}  // namespace

int Launch(int argc, char** argv) {
    const CommandLine commandLine = ParseCommandLine(std::vector<std::string>(argv, argv + argc));
    if (const auto status = AnswerCommandLine(commandLine, stdout, stderr))
        return *status;
    if (commandLine.action == CommandLine::Action::ListPorts) {
        // No display, no settings, nothing opened for writing.
        std::fputs(ListedPortsText(ListPorts()).c_str(), stdout);
        return 0;
    }

    std::optional<DisplayConnection> connecting(std::in_place);
    std::optional<PixelsInRequests> pixels(std::in_place);
    GuardedApplication app(argc, argv);
    pixels.reset();
    connecting.reset();
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ostrel.Ostrel"));
    // The X11 class the menu entry's StartupWMClass names, whatever the
    // executable is called.
    QCoreApplication::setApplicationName(QStringLiteral("ostrel"));
    ProgramOptions options;
    try {
        options = ProgramOptionsFor(commandLine, stderr);
    } catch (...) {
        EndOnSignals(1);  // the signals are held, and no event loop will take them
        ReportRuntimeErrorAndExit(ErrorFromCurrentException());
    }
    if (BringRunningInstanceForward(options))
        return 0;
    return RunProgram(std::move(options));
}

}  // namespace ostrel
