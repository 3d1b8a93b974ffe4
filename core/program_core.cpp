#include "core/program_core.h"

#include <QDBusConnection>

#include <utility>

#include "base/runtime_error.h"
#include "control/control_service.h"
#include "mqtt/mqtt_bridge.h"
#include "ports/system_port.h"

namespace ostrel {

ProgramCore::ProgramCore(ProgramOptions options, PortMaker makePort, EngineView& view,
                         ErrorBoundary& boundary, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_makePort(std::move(makePort)),
      m_boundary(boundary) {
    if (!m_makePort) {
        m_makePort = [request = m_options.port] { return std::make_unique<SystemPort>(request); };
    }
    m_engine = std::make_unique<Engine>(
        m_options.settingsPath,
        [this]() -> std::unique_ptr<PortIo> {
            std::unique_ptr<Port> made = m_makePort();
            m_port = made.get();
            return made;
        },
        view);
}

ProgramCore::~ProgramCore() {
    m_mqtt.reset();
    m_control.reset();
    ForgetPort();
    m_engine.reset();  // lets go of the port; the lines keep their levels
}

void ProgramCore::StartUp() {
    // The engine lets go of the port it holds before it makes the next one.
    ForgetPort();
    try {
        m_engine->StartUp();
    } catch (...) {
        LearnPort();  // what a failed start-up had bound, for what comes next
        throw;
    }
    LearnPort();
    emit startedUp();
    Announce(ActionSource::StartUp);
}

void ProgramCore::Press(Bit bit, ActionSource source) {
    Starting(source);
    m_engine->BitPress(bit);
    Announce(source);
}

void ProgramCore::Release(Bit bit, ActionSource source) {
    Starting(source);
    m_engine->BitRelease(bit);
    Announce(source);
}

void ProgramCore::Click(Bit bit, ActionSource source) {
    Starting(source);
    m_engine->BitClick(bit);
    Announce(source);
}

SetAnswer ProgramCore::Set(Bit bit, bool on, ActionSource source) {
    Starting(source);
    const SetAnswer answer = m_engine->BitSet(bit, on);
    if (answer == SetAnswer::Done)
        Announce(source);
    return answer;
}

bool ProgramCore::BringToFront() {
    if (!m_bringToFront)
        return false;
    m_bringToFront();
    return true;
}

void ProgramCore::Starting(ActionSource source) {
    if (source == ActionSource::Bus)
        emit busActionStarting();
}

void ProgramCore::Announce(ActionSource source) {
    m_lastSource = source;
    emit outputsChanged();
}

void ProgramCore::ReleaseHeldBits() {
    if (!m_engine->hasPort() || m_engine->heldBits() == 0)
        return;
    m_engine->ReleaseHeldBits();
    emit outputsChanged();
}

std::uint8_t ProgramCore::ReadLevels() {
    if (!m_engine->hasPort())
        return m_engine->lastLevels();
    return m_engine->ReadLevels();
}

void ProgramCore::PublishControls() {
    if (m_controlsOffered || !m_engine->hasPort())
        return;
    m_controlsOffered = true;
    if (m_options.mqtt) {
        m_mqtt = std::make_unique<MqttBridge>(
            *m_options.mqtt, *this,
            [this](const std::function<void()>& body) { return m_boundary.Run(body); });
        connect(this, &ProgramCore::outputsChanged, m_mqtt.get(), &MqttBridge::NotifyChanged);
        m_mqtt->Start();
    }
    m_control = std::make_unique<ControlService>(
        *this, [this](const std::function<void()>& body) { return m_boundary.Run(body); },
        QDBusConnection::sessionBus());
    if (!m_control->Publish()) {
        m_control.reset();
        return;
    }
    connect(this, &ProgramCore::outputsChanged, m_control.get(), &ControlService::NotifyChanged);
}

void ProgramCore::LearnPort() {
    if (m_port == nullptr || !m_engine->hasPort())
        return;
    m_portDescription = m_port->description();
    m_portId = m_port->id();
    const int fd = m_port->watchDescriptor();
    if (fd < 0)
        return;
    m_unplugWatch = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QSocketNotifier* watch = m_unplugWatch.get();
    connect(watch, &QSocketNotifier::activated, this, [this, watch] {
        // The node stays readable once the board is gone: ask once.
        watch->setEnabled(false);
        Port* port = m_port;
        if (m_boundary.Run([port] { port->CheckDevice(); }) && watch == m_unplugWatch.get())
            watch->setEnabled(true);
    });
}

void ProgramCore::ForgetPort() noexcept {
    if (m_unplugWatch) {
        // It may be the notifier whose signal is being handled now.
        m_unplugWatch->setEnabled(false);
        m_unplugWatch.release()->deleteLater();
    }
    m_port = nullptr;
    m_portDescription.clear();
    m_portId.clear();
}

void ProgramCore::LetGoOfPort() noexcept {
    // What the control interface holds goes down with what the mouse held.
    if (!m_boundary.isReporting())
        m_boundary.Run([this] { ReleaseHeldBits(); });
    // The port is another instance's to take now, and its bus name with it;
    // the broker hears that this instance is offline.
    m_mqtt.reset();
    m_control.reset();
    ForgetPort();
    m_engine->ReleasePort();
}

}  // namespace ostrel
