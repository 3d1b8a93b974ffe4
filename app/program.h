#pragma once
// The running program: one object owns the engine, the maker it gets its
// ports from, and the windows (main, setup, about, help), and hands each
// window what it needs. The windows and any other control (a bus interface)
// act through it, so every action and every start-up is announced by
// outputsChanged(), whoever caused it. After each start-up the program asks
// the port what it bound (its description for the title, its id for the bus
// name, the descriptor to watch for the device going away). Once the first
// start-up has bound a port, the program offers its control interface on the
// D-Bus session bus (control/control_service.h) under that port's name and,
// when one is configured, starts its MQTT bridge (mqtt/mqtt_bridge.h), until
// the main window closes and lets go of the port.

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bit.h"
#include "engine/action_source.h"
#include "engine/engine.h"
#include "engine/port.h"
#include "engine/port_request.h"
#include "engine/program_control.h"
#include "mqtt/mqtt_config.h"
#include "settings/settings_reader.h"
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
class MqttBridge;

struct ProgramOptions {
    // The settings file the engine reads and the setup window writes.
    std::string settingsPath = kSettingsFileName;
    // Where the help file is looked for, in order, ignoring the case of its
    // name; empty: the settings file's directory.
    std::vector<std::string> helpDirectories;
    // Which port to drive (--port, parsed): by default the program's choice
    // (the parallel port serving the settings' address; without parallel
    // ports the relay boards in order of serial; else the simulated port).
    PortRequest port;
    // The MQTT bridge's configuration; none: no bridge.
    std::optional<mqtt::Config> mqtt;
};

// Makes the port for one start-up. Tests pass their own.
using PortMaker = std::function<std::unique_ptr<Port>()>;

class Program : public QObject, public ProgramControl, private ProgramActions {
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

    // ProgramControl. The button actions run the engine's, then
    // outputsChanged(). What they throw the windows catch at the error
    // boundary, and any other caller must hand to errorBoundary().Report().
    void Press(Bit bit, ActionSource source) override;
    void Release(Bit bit, ActionSource source) override;
    void Click(Bit bit, ActionSource source) override;
    SetAnswer Set(Bit bit, bool on, ActionSource source) override;
    ActionSource lastSource() const override { return m_lastSource; }
    void BringToFront() override;
    std::uint8_t ReadLevels() override;
    std::uint8_t lastLevels() const override { return m_engine->lastLevels(); }
    std::array<std::int16_t, kBitCount> indicators() const override {
        return m_engine->bitStates();
    }
    BitMode mode(Bit bit) const override { return m_engine->bitMode(bit); }
    std::string caption(Bit bit) const override { return m_engine->caption(bit); }
    std::string portDescription() const override { return m_portDescription; }
    std::string portId() const override { return m_portId; }

    // Releases every bit still held, whoever holds it (a mouse button on a
    // bit button, a Press or a Pulse in progress over the control interface),
    // as its release would, then outputsChanged(); the other lines keep their
    // levels. Whatever ends the program calls it while the port is still
    // there (closing Main, File > Exit, SIGTERM, SIGINT, SIGHUP, a lost
    // display). Throws RuntimeError from the port.
    void ReleaseHeldBits();

    // File > SetUp: shows the setup window loaded from the settings file, or
    // brings the open one to the front. A failed load goes through the error
    // boundary and leaves no window behind.
    void OpenSetUp() override;
    // ? > About: shows the about window, or brings the open one forward.
    void OpenAbout() override;
    // ? > Help: the help file at its contents.
    void OpenHelp() override;

    const Engine& engine() const noexcept { return *m_engine; }
    // The control interface, or null when the session bus could not have it.
    ControlService* control() const noexcept { return m_control.get(); }
    // The MQTT bridge, or null when none is configured or it has ended.
    MqttBridge* mqtt() const noexcept { return m_mqtt.get(); }
    // The settings record the latest start-up read (modes, captions, names).
    const SettingsRecord& settings() const noexcept { return m_engine->settings(); }

    const ProgramOptions& options() const noexcept { return m_options; }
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
    void PublishControl();
    void Announce(ActionSource source);  // outputsChanged() for an action by `source`
    // Asks the port the engine holds what it bound, and watches the device
    // for going away (a USB relay board's node hangs up when the board is
    // unplugged): the error is reported through the boundary when it
    // happens, not at the next click.
    void LearnPort();
    // Stops watching and forgets the port, before the engine lets go of it.
    void ForgetPort() noexcept;

    ProgramOptions m_options;
    PortMaker m_makePort;
    Port* m_port = nullptr;  // the port the engine holds, made by m_makePort
    std::string m_portDescription;
    std::string m_portId;
    ActionSource m_lastSource = ActionSource::Unknown;
    std::unique_ptr<QSocketNotifier> m_unplugWatch;
    ErrorBoundary m_boundary;
    ProgramWindows m_windows;
    std::unique_ptr<HelpViewer> m_help;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<Engine> m_engine;
    QPointer<AboutWindow> m_about;
    QPointer<SetUpWindow> m_setUp;
    std::unique_ptr<ControlService> m_control;
    std::unique_ptr<MqttBridge> m_mqtt;
    bool m_controlOffered = false;
};

// The whole program, once its QApplication (a GuardedApplication) exists:
// builds the program object from `options` and runs it; returns the exit
// status. Whatever escapes, the construction included, is reported as a
// run-time error.
int RunProgram(ProgramOptions options = {});

}  // namespace ostrel
