#pragma once
// What a running program is without its windows: one object owns the engine,
// the maker it gets its ports from, what the port told of itself, the port's
// unplug watch and the controls (the D-Bus interface,
// control/control_service.h, and the MQTT bridge), and implements ProgramControl for all of them,
// so that every action and every start-up is the same whoever makes it and is
// announced by outputsChanged(). After each start-up it asks the port what it
// bound (its description, its id for the bus name, the descriptor to watch
// for the device going away). The windowed program (app/program.h) and the
// service (service/service.h) each own one and hand it their view and their
// error boundary. Qt Core and D-Bus only.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bit.h"
#include "base/error_boundary.h"
#include "engine/action_source.h"
#include "engine/engine.h"
#include "engine/engine_view.h"
#include "engine/program_control.h"
#include "mqtt/mqtt_config.h"
#include "ports/port.h"
#include "ports/port_request.h"
#include "settings/settings_reader.h"
#include "settings/settings_record.h"
#include "settings/switch_groups.h"
#include "web/web_config.h"

namespace ostrel {

class ControlService;
class LineKeeper;
class MqttBridge;
class WebPage;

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
    // The line policy file (--lines, else the user's lines.conf), reread at
    // every start-up; empty: none. The user's state folder, where the lines'
    // levels are remembered for it; empty: unknown.
    std::string linesPath;
    std::string stateHome;
    // How the program names itself on standard error.
    std::string programName = "ostrel";
    // The web page's configuration; none: no page.
    std::optional<web::Config> web;
};

// Makes the port for one start-up. Tests pass their own.
using PortMaker = std::function<std::unique_ptr<Port>()>;

class ProgramCore : public QObject, public ProgramControl {
    Q_OBJECT

public:
    // Runs nothing. An empty `makePort` is the system's port `options.port`
    // asks for. `boundary` takes the errors of what the controls run and
    // must outlive the core. The engine paints nothing until a view is
    // attached.
    ProgramCore(ProgramOptions options, PortMaker makePort, ErrorBoundary& boundary,
                QObject* parent = nullptr);
    ~ProgramCore() override;
    ProgramCore(const ProgramCore&) = delete;
    ProgramCore& operator=(const ProgramCore&) = delete;

    // The engine's start-up: rereads the settings file and starts the
    // outputs again, asks the port what it bound, then startedUp() and
    // outputsChanged(). Throws RuntimeError from the settings file or the
    // port.
    void StartUp();

    // ProgramControl. The button actions run the engine's, then
    // outputsChanged() (Set() and Release() only when they acted); a caller
    // outside the error boundary hands what they throw to the boundary's
    // Report(). Holds and pulses are the core's, counted per source; the
    // pulses share one timer, whose release runs through the boundary.
    // Reload() is StartUp(). BringToFront() runs what the owner gave
    // SetBringToFront(), and is false without it.
    void Press(Bit bit, ActionSource source) override;
    void Release(Bit bit, ActionSource source) override;
    void Click(Bit bit, ActionSource source) override;
    SetAnswer Set(Bit bit, bool on, ActionSource source) override;
    using ProgramControl::Pulse;
    void Pulse(Bit bit, std::optional<std::chrono::milliseconds> time, ActionSource source,
               PulseEnd ended) override;
    std::chrono::milliseconds pulseTime(Bit bit) const override;
    void ReleaseHolds(ActionSource source) override;
    void ReleaseAll() noexcept override;
    // A group with a dead time (the line policy's) is selected in two
    // halves: its members lowered and announced (the group reads no
    // member), then after the dead time the new one raised and announced. A
    // selection in the group during the wait takes the wait's place, which
    // keeps its end.
    void WhenSettled(std::function<void()> settled) override;
    ActionSource lastSource() const override { return m_lastSource; }
    bool BringToFront() override;
    void Reload() override { StartUp(); }
    std::uint8_t ReadLevels() override;
    std::uint8_t lastLevels() const override { return m_engine->lastLevels(); }
    std::array<std::int16_t, kBitCount> indicators() const override {
        return m_engine->bitStates();
    }
    BitMode mode(Bit bit) const override { return m_engine->bitMode(bit); }
    std::string caption(Bit bit) const override { return m_engine->caption(bit); }
    std::string portDescription() const override { return m_portDescription; }
    std::string portId() const override { return m_portId; }

    // Whether `source` holds the bit (a press or a pulse not let go of yet).
    bool isHeldBy(Bit bit, ActionSource source) const noexcept;
    // The lines some source holds (bit i of the mask is bit i); a line whose
    // release failed stays held.
    std::uint8_t heldLines() const noexcept;

    // The view that paints the engine's start-up and read-backs from now on
    // (the main window, made after the core); nullptr: none. It must outlive
    // its attachment.
    void AttachView(EngineView* view) noexcept { m_view.Attach(view); }

    // What BringToFront() does: the windowed program raises its main window.
    void SetBringToFront(std::function<void()> bringToFront) {
        m_bringToFront = std::move(bringToFront);
    }

    // ReleaseAll(), then outputsChanged() when it let go of anything; the
    // other lines keep their levels. Whatever ends the program calls it
    // while the port is still there. Throws the first RuntimeError from the
    // port, after trying every bit.
    void ReleaseHeldBits();

    // Offers the controls: the MQTT bridge and the web page when they are
    // configured (mqtt/mqtt_bridge.h, web/web_page.h; a page whose address
    // is taken says so and is left out), and the control interface on the D-Bus session
    // bus under the name of the port the latest start-up bound. Once only,
    // and only once a port is bound. Without a bus, or with the name taken,
    // it says so on standard error and the program runs without it.
    void PublishControls();

    // Releases what is held (through the error boundary), then lets go of
    // the port and of its bus name; the other lines keep their levels.
    void LetGoOfPort() noexcept;

    const Engine& engine() const noexcept { return *m_engine; }
    // The control interface, or null when the session bus could not have it.
    ControlService* control() const noexcept { return m_control.get(); }
    // The MQTT bridge, or null when none is configured or it has ended.
    MqttBridge* mqtt() const noexcept { return m_mqtt.get(); }
    // The web page, or null when none is configured or it could not listen.
    WebPage* web() const noexcept { return m_web.get(); }
    // The settings record the latest start-up read (modes, captions, names).
    const SettingsRecord& settings() const noexcept { return m_engine->settings(); }
    const ProgramOptions& options() const noexcept { return m_options; }

signals:
    // After a start-up completed, before outputsChanged(): the port is known.
    void startedUp();
    // After every button action and every start-up that completed.
    void outputsChanged();
    // Before a button action over the control interface (the bus).
    void busActionStarting();

private:
    void Starting(ActionSource source);  // busActionStarting() for an action by the bus
    void Announce(ActionSource source);  // outputsChanged() for an action by `source`
    // Asks the port the engine holds what it bound, and watches the device
    // for going away (a USB relay board's node hangs up when the board is
    // unplugged): the error is reported through the boundary when it
    // happens, not at the next action.
    void LearnPort();
    // Stops watching and forgets the port, before the engine lets go of it.
    void ForgetPort() noexcept;

    // A pulse not ended yet: `source`'s hold of `bit` that the timer lets go
    // of at `end`.
    struct PendingPulse {
        std::size_t bit;
        ActionSource source;
        std::chrono::steady_clock::time_point end;
        PulseEnd ended;
    };
    // Lets go of `source`'s hold of `bit` and ends its pulse (telling its
    // control how); true when it ran the engine's release, which it does
    // only when no other source holds the bit. Throws what the release throws.
    bool LetGo(std::size_t bit, ActionSource source);
    // Takes `source`'s hold of `bit`, ending its pulse of the bit first.
    void TakeHold(std::size_t bit, ActionSource source);
    // Removes `source`'s pulse of `bit`, if any, and gives its end.
    PulseEnd TakePulse(std::size_t bit, ActionSource source);
    // Lets go of every hold and pulse; whether it released a line, and the
    // first error of the port (or null).
    std::pair<bool, std::exception_ptr> LetGoOfEverything() noexcept;
    void PulseTimeUp();
    void ScheduleNextPulse();

    ProgramOptions m_options;
    PortMaker m_makePort;
    ErrorBoundary& m_boundary;
    AttachableView m_view;
    Port* m_port = nullptr;  // the port the engine holds, made by m_makePort
    std::string m_portDescription;
    std::string m_portId;
    ActionSource m_lastSource = ActionSource::Unknown;
    std::function<void()> m_bringToFront;
    std::unique_ptr<QSocketNotifier> m_unplugWatch;
    std::unique_ptr<Engine> m_engine;
    std::unique_ptr<ControlService> m_control;
    std::unique_ptr<MqttBridge> m_mqtt;
    std::unique_ptr<WebPage> m_web;
    bool m_controlsOffered = false;
    // The line policy, the remembered levels and the safety offs.
    std::unique_ptr<LineKeeper> m_lines;
    std::uint8_t m_askedOn = 0;  // the lines the action under way asked to be on
    void SafetyOff(Bit bit);
    // A group waiting out its dead time: the member to raise at `end`.
    struct GroupWait {
        Bit member;
        ActionSource source;
        std::chrono::steady_clock::time_point end;
    };
    // Takes a selection of `bit` when its group has a dead time: true.
    bool SelectAfterDeadTime(Bit bit, ActionSource source);
    void DeadTimeUp();
    // Forgets every wait (a start-up, the end) and tells who waits for it.
    void EndWaits() noexcept;
    void ScheduleNextWait();
    std::array<std::optional<GroupWait>, kSwitchGroupCount> m_waits;
    std::vector<std::function<void()>> m_settled;
    QTimer m_deadTimer;
    // Per bit, the sources that hold it: bit s of the mask is ActionSource s.
    std::array<std::uint16_t, kBitCount> m_holders{};
    std::vector<PendingPulse> m_pulses;
    QTimer m_pulseTimer;  // the earliest end among m_pulses
};

}  // namespace ostrel
