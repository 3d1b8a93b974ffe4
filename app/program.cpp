#include "app/program.h"

#include <QApplication>
#include <QIcon>

#include <memory>
#include <string>

#include "engine/system_port.h"
#include "settings/runtime_error.h"
#include "ui/main/error_boundary.h"
#include "ui/main/fonts.h"
#include "ui/main/help_viewer.h"
#include "ui/main/main_window.h"
#include "ui/setup/setup_window.h"

namespace ostrel {

namespace {

int Run(QApplication& app) {
    InstallFontSubstitutions();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/ostrel/icon.png")));
    InstallHelpKey();

    // The port tells which device it bound, for the title.
    std::string boundPort;
    MainWindow window(
        [&boundPort] {
            return std::make_unique<SystemPort>(
                PortRequest{}, [&boundPort](const std::string& device) { boundPort = device; });
        },
        [&boundPort] { return boundPort; });
    window.setSetUpOpener([] { OpenSetUp(); });
    try {
        if (!window.Load())
            return 1;
        window.show();
        window.activateWindow();
    } catch (...) {
        ReportRuntimeErrorAndExit(ErrorFromCurrentException());
    }
    return app.exec();
}

}  // namespace

int RunProgram(QApplication& app) {
    // Whatever escapes the start-up or the event loop is reported as a
    // run-time error, never left to std::terminate().
    try {
        return Run(app);
    } catch (...) {
        ReportRuntimeErrorAndExit(ErrorFromCurrentException());
    }
}

}  // namespace ostrel
