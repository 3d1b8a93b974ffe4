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

// The engine's port, watched so the title can name it: the watch ends with
// the instance, so the title never asks a released port.
class WatchedPort final : public PortIo {
public:
    explicit WatchedPort(const SystemPort*& watch) : m_watch(watch) { m_watch = &m_port; }
    ~WatchedPort() override {
        if (m_watch == &m_port)
            m_watch = nullptr;
    }
    void SetBit(std::int32_t port, std::uint8_t bit) override { m_port.SetBit(port, bit); }
    void ClearBit(std::int32_t port, std::uint8_t bit) override { m_port.ClearBit(port, bit); }
    std::uint8_t ReadPort(std::int32_t port) override { return m_port.ReadPort(port); }

private:
    SystemPort m_port;
    const SystemPort*& m_watch;
};

}  // namespace

namespace {

int Run(QApplication& app) {
    InstallFontSubstitutions();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/ostrel/icon.png")));
    InstallHelpKey();

    const SystemPort* current = nullptr;
    MainWindow window([&current] { return std::make_unique<WatchedPort>(current); },
                      [&current] { return current ? current->Description() : std::string(); });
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
