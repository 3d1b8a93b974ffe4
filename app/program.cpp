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

int RunProgram(QApplication& app) {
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
    } catch (const RuntimeError& error) {
        ReportRuntimeErrorAndExit(error);
    }
    return app.exec();
}

}  // namespace ostrel
