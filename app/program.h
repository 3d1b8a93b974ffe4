#pragma once
// The running program: one object owns the program's core (core/program_core.h:
// the engine, its port and the controls) and the windows (main, setup, about,
// help), and hands each window what it needs. The windows and every other
// control (a bus interface) act through the core, so every action and every
// start-up is announced by outputsChanged(), whoever caused it. Once the
// window is on screen, the core offers its control interface on the D-Bus
// session bus (control/control_service.h) under the port's name, until the
// main window closes and lets go of the port.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bit.h"
#include "core/program_core.h"
#include "engine/action_source.h"
#include "engine/engine.h"
#include "engine/program_control.h"
#include "settings/settings_record.h"
#include "ui/about_window.h"
#include "ui/error_boundary.h"
#include "ui/fonts.h"
#include "ui/help_viewer.h"
#include "ui/program_actions.h"
#include "ui/program_windows.h"
#include "ui/setup_window.h"

namespace ostrel {

class ControlService;
class MainWindow;
class MqttBridge;

class Program : public QObject, private ProgramActions {
    Q_OBJECT

public:
    // Builds the windows (none shown) and runs nothing. Needs the
    // QApplication; installs its error boundary in a GuardedApplication. An
    // empty `makePort` is the system's port `options.port` asks for.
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

    // Releases every bit still held, whoever holds it (a mouse button on a
    // bit button, a Press or a Pulse in progress over the control interface),
    // as its release would, then outputsChanged(); the other lines keep their
    // levels. Whatever ends the program calls it while the port is still
    // there (closing Main, File > Exit, SIGTERM, SIGINT, SIGHUP, a lost
    // display). Throws RuntimeError from the port.
    void ReleaseHeldBits() { m_core->ReleaseHeldBits(); }

    // File > SetUp: shows the setup window loaded from the settings file, or
    // brings the open one to the front. A failed load goes through the error
    // boundary and leaves no window behind.
    void OpenSetUp() override;
    // ? > About: shows the about window, or brings the open one forward.
    void OpenAbout() override;
    // ? > Help: the help file at its contents.
    void OpenHelp() override;

    // The program's core, made before the windows, which act on it: every
    // control's ProgramControl. What its actions throw the windows catch at
    // the error boundary, and any other caller must hand to
    // errorBoundary().Report(). Its BringToFront() shows, restores, raises
    // and activates the main window.
    ProgramCore& core() noexcept { return *m_core; }
    const Engine& engine() const noexcept { return m_core->engine(); }
    // The control interface, or null when the session bus could not have it.
    ControlService* control() const noexcept { return m_core->control(); }
    // The MQTT bridge, or null when none is configured or it has ended.
    MqttBridge* mqtt() const noexcept { return m_core->mqtt(); }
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
    void StartUp() override { m_core->StartUp(); }
    void RaiseMainWindow();
    void LetGoOfPort() noexcept override { m_core->LetGoOfPort(); }

    ErrorBoundary m_boundary{{}, ReportRuntimeErrorAndExit};
    // Resolved once, for every window.
    ProgramFonts m_fonts;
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
