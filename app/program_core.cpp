#include "app/program_core.h"

#include <QDBusConnection>

#include <utility>

#include "base/runtime_error.h"
#include "control/control_service.h"
#include "control/control_target.h"
#include "engine/port_request.h"

namespace ostrel {

namespace {

PortRequest RequestFrom(const std::string& text) {
    ParsedPortRequest parsed = ParsePortRequest(text);
    if (!parsed.request)
        throw RuntimeError(ErrorCode::InvalidPropertyValue, parsed.reason);
    return *parsed.request;
}

// What the control interface drives and reads.
class CoreTarget final : public ControlTarget {
public:
    explicit CoreTarget(ProgramCore& core) : m_core(core) {}
    void Press(Bit bit) override { m_core.Press(bit); }
    void Release(Bit bit) override { m_core.Release(bit); }
    void Click(Bit bit) override { m_core.Click(bit); }
    void Reload() override { m_core.StartUp(); }
    std::uint8_t ReadLevels() override { return m_core.ReadLevels(); }
    std::uint8_t lastLevels() const override { return m_core.engine().lastLevels(); }
    std::array<std::int16_t, kBitCount> indicators() const override {
        return m_core.engine().bitStates();
    }
    BitMode mode(Bit bit) const override { return m_core.engine().bitMode(bit); }
    std::string caption(Bit bit) const override { return m_core.engine().caption(bit); }
    std::string portDescription() const override { return m_core.portDescription(); }

private:
    ProgramCore& m_core;
};

}  // namespace

ProgramCore::ProgramCore(ProgramOptions options, PortMaker makePort, EngineView& view,
                         ErrorBoundary& boundary, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_makePort(std::move(makePort)),
      m_boundary(boundary) {
    if (!m_makePort) {
        m_makePort = [request = RequestFrom(m_options.port)](const PortBound& bound) {
            return std::make_unique<SystemPort>(request, bound);
        };
    }
    m_engine = std::make_unique<Engine>(
        m_options.settingsPath,
        [this] {
            m_systemPort = nullptr;  // a maker may tell what it bound before it returns
            std::unique_ptr<PortIo> made = m_makePort([this](const std::string& device) {
                m_portDescription = device;
                WatchForUnplug(device);
            });
            m_systemPort = dynamic_cast<SystemPort*>(made.get());
            return made;
        },
        view);
}

ProgramCore::~ProgramCore() {
    m_control.reset();
    m_engine.reset();  // lets go of the port; the lines keep their levels
}

void ProgramCore::StartUp() {
    m_held = 0;  // the start-up drives every line low
    m_engine->StartUp();
    emit startedUp();
    emit outputsChanged();
}

void ProgramCore::Press(Bit bit) {
    m_engine->BitPress(bit);
    m_held = static_cast<std::uint8_t>(m_held | bit.mask());
    emit outputsChanged();
}

void ProgramCore::Release(Bit bit) {
    m_engine->BitRelease(bit);
    m_held = static_cast<std::uint8_t>(m_held & ~bit.mask());
    emit outputsChanged();
}

void ProgramCore::Click(Bit bit) {
    m_engine->BitClick(bit);
    emit outputsChanged();
}

void ProgramCore::ReleaseHeldBits() {
    if (!m_engine->hasPort())
        return;
    for (std::size_t i = 0; i < kBitCount; ++i) {
        if ((m_held & Bit(i).mask()) != 0)
            Release(Bit(i));
    }
}

std::uint8_t ProgramCore::ReadLevels() {
    if (!m_engine->hasPort())
        return m_engine->lastLevels();
    return m_engine->ReadLevels();
}

void ProgramCore::PublishControls() {
    if (m_controlTarget || !m_engine->hasPort())
        return;
    m_controlTarget = std::make_unique<CoreTarget>(*this);
    m_control = std::make_unique<ControlService>(
        *m_controlTarget,
        [this](const std::function<void()>& body) { return m_boundary.Run(body); },
        QDBusConnection::sessionBus());
    if (!m_control->Publish()) {
        m_control.reset();
        return;
    }
    connect(this, &ProgramCore::outputsChanged, m_control.get(), &ControlService::NotifyChanged);
}

void ProgramCore::WatchForUnplug(const std::string& device) {
    if (m_unplugWatch) {
        // It may be the notifier whose signal is being handled now.
        m_unplugWatch->setEnabled(false);
        m_unplugWatch.release()->deleteLater();
    }
    const int fd = device.empty() || !m_systemPort ? -1 : m_systemPort->WatchDescriptor();
    if (fd < 0)
        return;
    m_unplugWatch = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QSocketNotifier* watch = m_unplugWatch.get();
    connect(watch, &QSocketNotifier::activated, this, [this, watch] {
        // The node stays readable once the board is gone: ask once.
        watch->setEnabled(false);
        SystemPort* port = m_systemPort;
        if (m_boundary.Run([port] { port->CheckDevice(); }) && watch == m_unplugWatch.get())
            watch->setEnabled(true);
    });
}

void ProgramCore::LetGoOfPort() noexcept {
    // The port is another instance's to take now, and its bus name with it.
    m_control.reset();
    m_engine->ReleasePort();
}

}  // namespace ostrel
