#pragma once
// The running program: one object owns the program's core (the engine, its
// port and the controls: app/program_core.h) and the windows (main, setup,
// about, help), and hands each window what it needs. The windows and every
// other control (a bus interface) act through the core, so every action and
// every start-up is announced by outputsChanged(), whoever caused it. Once
// the window is on screen, the program offers its control interface on the
// D-Bus session bus (control/control_service.h) under the port's name, until
// the main window closes and lets go of the port.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program_core.h"
#include "base/bit.h"
#include "engine/engine.h"
#include "settings/settings_record.h"
#include "ui/about_window.h"
#include "ui/error_boundary.h"
#include "ui/help_viewer.h"
#include "ui/program_actions.h"
#include "ui/program_windows.h"
#include "ui/setup_window.h"

namespace ostrel {

class ControlService;
class MainWindow;

class Program : public QObject, private ProgramActions {
    Q_OBJECT

public:
    // Builds the windows (none shown) and runs nothing. Needs the
    // QApplication; installs its error boundary in a GuardedApplication. An
    // empty `makePort` is the system's port `options.port` asks for; a port
    // text that is no port request throws RuntimeError 380 with the reason.
    explicit Program(ProgramOptions options, PortMaker makePort = {}, QObject* parent = nullptr);
    ~Program() override;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Loads the main window: the engine's start-up through the error
    // boundary, then the window is shown and activated. Returns false when the
    // start-up failed (and the boundary's handler returned).
    bool Start();

    // Start(), then the event loop; returns the exit status (1 when the
    // start-up failed). Whatever escapes either goes to the error boundary.
    int Run();

    // The engine's button actions on `bit`, as a bit button's press, release
    // and click run them, then outputsChanged(). Each throws RuntimeError from
    // the port; the windows call them through the error boundary, and any
    // other caller must hand what it catches to errorBoundary().Report().
    void Press(Bit bit) override;
    void Release(Bit bit) override;
    void Click(Bit bit) override;

    // File > SetUp: shows the setup window loaded from the settings file, or
    // brings the open one to the front. A failed load goes through the error
    // boundary and leaves no window behind.
    void OpenSetUp() override;
    // ? > About: shows the about window, or brings the open one forward.
    void OpenAbout() override;
    // ? > Help: the help file at its contents.
    void OpenHelp() override;

    ProgramCore& core() noexcept { return *m_core; }
    const Engine& engine() const noexcept { return m_core->engine(); }
    // The device the port bound at the latest start-up, or empty.
    const std::string& portDescription() const noexcept { return m_core->portDescription(); }
    // The data register read from the port now, changing nothing (no port:
    // the latest read-back). Throws RuntimeError from the port.
    std::uint8_t ReadLevels() { return m_core->ReadLevels(); }
    // The control interface, or null when the session bus could not have it.
    ControlService* control() const noexcept { return m_core->control(); }
    // The settings record the latest start-up read (modes, captions, names).
    const SettingsRecord& settings() const noexcept { return m_core->settings(); }

    const ProgramOptions& options() const noexcept { return m_core->options(); }
    ErrorBoundary& errorBoundary() noexcept { return m_boundary; }
    ProgramWindows& windows() noexcept { return m_windows; }
    MainWindow& mainWindow() const noexcept { return *m_main; }
    HelpViewer& helpViewer() const noexcept { return *m_help; }
    AboutWindow* aboutWindow() const noexcept { return m_about.data(); }
    SetUpWindow* setUpWindow() const noexcept { return m_setUp.data(); }

signals:
    // After every button action and every start-up that completed.
    void outputsChanged();

private:
    void StartUp() override;
    void LetGoOfPort() noexcept override;

    ErrorBoundary m_boundary{{}, ReportRuntimeErrorAndExit};
    ProgramWindows m_windows;
    std::unique_ptr<HelpViewer> m_help;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<ProgramCore> m_core;
    QPointer<AboutWindow> m_about;
    QPointer<SetUpWindow> m_setUp;
};

// The whole program, once its QApplication (a GuardedApplication) exists:
// builds the program object from `options` and runs it; returns the exit
// status. Whatever escapes, the construction included, is reported as a
// run-time error.
int RunProgram(ProgramOptions options = {});

}  // namespace ostrel
