#pragma once
// What a running program is without its windows: one object owns the engine,
// the maker it gets its ports from, the port's unplug watch and the controls
// (the D-Bus interface, control/control_service.h), and acts through the
// engine for every one of them, so that every action and every start-up is
// announced by outputsChanged(), whoever caused it. The windowed program
// (app/program.h) and the service (service/service.h) each own one and hand
// it their view and their error boundary. Qt Core and D-Bus only.

#include <QObject>
#include <QSocketNotifier>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/bit.h"
#include "base/error_boundary.h"
#include "engine/engine.h"
#include "engine/engine_view.h"
#include "engine/port_io.h"
#include "engine/system_port.h"
#include "settings/settings_reader.h"
#include "settings/settings_record.h"

namespace ostrel {

class ControlService;
class ControlTarget;

struct ProgramOptions {
    // The settings file the engine reads and the setup window writes.
    std::string settingsPath = kSettingsFileName;
    // Where the help file is looked for, in order, ignoring the case of its
    // name; empty: the settings file's directory.
    std::vector<std::string> helpDirectories;
    // Which port to drive, as a port request's text: "" lets the program
    // choose (the parallel port serving the settings' address; without
    // parallel ports the relay boards in order of serial; else the simulated
    // port), "simulated", "/dev/parportN", "/dev/hidrawN", "usbrelay:SERIAL".
    std::string port;
};

// Makes the port for one start-up; the port tells `bound` which device it
// binds ("/dev/parport0", "simulated port 888"; "" when it lets go). Tests
// pass their own.
using PortMaker = std::function<std::unique_ptr<PortIo>(const PortBound& bound)>;

class ProgramCore : public QObject {
    Q_OBJECT

public:
    // Runs nothing. An empty `makePort` is the system's port `options.port`
    // asks for; a port text that is no port request throws RuntimeError 380
    // with the reason. `view` paints the engine's start-up and read-backs,
    // `boundary` takes the errors of what the controls run; both must outlive
    // the core.
    ProgramCore(ProgramOptions options, PortMaker makePort, EngineView& view,
                ErrorBoundary& boundary, QObject* parent = nullptr);
    ~ProgramCore() override;
    ProgramCore(const ProgramCore&) = delete;
    ProgramCore& operator=(const ProgramCore&) = delete;

    // The engine's start-up: rereads the settings file and starts the
    // outputs again, then startedUp() and outputsChanged(). Throws
    // RuntimeError from the settings file or the port.
    void StartUp();

    // The engine's button actions on `bit`, as a bit button's press, release
    // and click run them, then outputsChanged(). Each throws RuntimeError
    // from the port; a caller outside the error boundary hands what it
    // catches to the boundary's Report().
    void Press(Bit bit);
    void Release(Bit bit);
    void Click(Bit bit);

    // Releases every bit pressed and not released yet, whoever pressed it
    // (a D-Bus Press, a Pulse in progress), as the end of the program does;
    // the other lines keep their levels. Throws RuntimeError from the port.
    void ReleaseHeldBits();

    // The data register read from the port now, changing nothing (no port:
    // the latest read-back). Throws RuntimeError from the port.
    std::uint8_t ReadLevels();

    // Offers the control interface on the D-Bus session bus under the name
    // of the port the latest start-up bound; nothing when it is offered
    // already or no port is bound. Without a bus, or with the name taken, it
    // says so on standard error and the program runs without it.
    void PublishControls();

    // Lets go of the port and of its bus name; the lines keep their levels.
    void LetGoOfPort() noexcept;

    const Engine& engine() const noexcept { return *m_engine; }
    // The device the port bound at the latest start-up, or empty.
    const std::string& portDescription() const noexcept { return m_portDescription; }
    // The control interface, or null when the session bus could not have it.
    ControlService* control() const noexcept { return m_control.get(); }
    // The settings record the latest start-up read (modes, captions, names).
    const SettingsRecord& settings() const noexcept { return m_engine->settings(); }
    const ProgramOptions& options() const noexcept { return m_options; }

signals:
    // After a start-up completed, before outputsChanged(): the port is bound.
    void startedUp();
    // After every button action and every start-up that completed.
    void outputsChanged();

private:
    // Watches the bound device for going away (a USB relay board's node
    // hangs up when the board is unplugged): the error is reported through
    // the boundary when it happens, not at the next action.
    void WatchForUnplug(const std::string& device);

    ProgramOptions m_options;
    PortMaker m_makePort;
    ErrorBoundary& m_boundary;
    std::string m_portDescription;
    SystemPort* m_systemPort = nullptr;  // the engine's port when it is the system's
    std::unique_ptr<QSocketNotifier> m_unplugWatch;
    std::unique_ptr<Engine> m_engine;
    std::uint8_t m_held = 0;  // bit i: pressed and not released
    std::unique_ptr<ControlTarget> m_controlTarget;
    std::unique_ptr<ControlService> m_control;
};

}  // namespace ostrel
