#include "core/program_core.h"

#include <QDBusConnection>

#include <algorithm>
#include <utility>

#include "base/runtime_error.h"
#include "control/control_service.h"
#include "core/line_keeper.h"
#include "mqtt/mqtt_bridge.h"
#include "ports/active_low_port.h"
#include "ports/system_port.h"
#include "web/web_page.h"

namespace ostrel {

namespace {

// A line's pulse when nothing says otherwise.
constexpr std::chrono::milliseconds kDefaultPulseTime{500};

constexpr std::uint16_t SourceMask(ActionSource source) noexcept {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(source));
}

void Tell(const ProgramControl::PulseEnd& ended, std::exception_ptr error) noexcept {
    if (!ended)
        return;
    try {
        ended(std::move(error));
    } catch (...) {
        // A control that cannot answer its caller changes nothing on the lines.
    }
}

}  // namespace

ProgramCore::ProgramCore(ProgramOptions options, PortMaker makePort, ErrorBoundary& boundary,
                         QObject* parent)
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
            // The policy's active-low lines: by the device where it can.
            const std::uint8_t activeLow = m_lines->policy().activeLowMask();
            if (!made->TakeActiveLow(activeLow))
                return std::make_unique<ActiveLowPort>(std::move(made), activeLow);
            return made;
        },
        m_view);
    m_lines = std::make_unique<LineKeeper>(m_options.linesPath, m_options.stateHome, stderr,
                                           m_options.programName);
    m_lines->lowerLine = [this](Bit bit) { m_boundary.Run([this, bit] { SafetyOff(bit); }); };
    // First of all slots: what is remembered is what every control hears of.
    connect(this, &ProgramCore::outputsChanged, this, [this] {
        m_lines->Changed(m_portId, m_engine->lastLevels(), std::exchange(m_askedOn, 0));
    });
    m_pulseTimer.setSingleShot(true);
    m_pulseTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pulseTimer, &QTimer::timeout, this, &ProgramCore::PulseTimeUp);
    m_deadTimer.setSingleShot(true);
    m_deadTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_deadTimer, &QTimer::timeout, this, &ProgramCore::DeadTimeUp);
    // No run-time error ends the program with a line held or pulsing.
    m_boundary.setReleaseAll([this] { ReleaseAll(); });
}

ProgramCore::~ProgramCore() {
    m_web.reset();
    m_boundary.setReleaseAll({});
    // The controls that wait for a pulse's end go first: none is told.
    m_pulseTimer.stop();
    m_pulses.clear();
    m_deadTimer.stop();
    m_settled.clear();
    m_mqtt.reset();
    m_control.reset();
    ForgetPort();
    m_engine.reset();  // lets go of the port; the lines keep their levels
}

void ProgramCore::StartUp() {
    // A start-up drives every line low, the held ones included; they are let
    // go of first, so that a start-up that fails before their line does not
    // leave them high.
    ReleaseAll();
    EndWaits();  // the start-up selects each group's member anew
    // The engine lets go of the port it holds before it makes the next one.
    ForgetPort();
    m_lines->ReadPolicy();
    m_engine->SetStartPolicy(m_lines->policy(), [this] {
        return m_lines->Remembered(m_port != nullptr ? m_port->id() : std::string());
    });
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
    m_askedOn = static_cast<std::uint8_t>(m_askedOn | bit.mask());
    TakeHold(bit.index(), source);
    m_engine->BitPress(bit);
    Announce(source);
}

void ProgramCore::Release(Bit bit, ActionSource source) {
    Starting(source);
    if (LetGo(bit.index(), source))
        Announce(source);
}

void ProgramCore::Click(Bit bit, ActionSource source) {
    Starting(source);
    if (SelectAfterDeadTime(bit, source))
        return;
    m_engine->BitClick(bit);
    Announce(source);
}

SetAnswer ProgramCore::Set(Bit bit, bool on, ActionSource source) {
    if (m_engine->bitMode(bit) == BitMode::ModeMomentary) {
        // A momentary line is held: its state is a hold like any other.
        if (on)
            Press(bit, source);
        else
            Release(bit, source);
        return SetAnswer::Done;
    }
    Starting(source);
    if (on)
        m_askedOn = static_cast<std::uint8_t>(m_askedOn | bit.mask());
    if (on && SelectAfterDeadTime(bit, source))
        return SetAnswer::Done;
    const SetAnswer answer = m_engine->BitSet(bit, on);
    if (answer == SetAnswer::Done)
        Announce(source);
    return answer;
}

void ProgramCore::Pulse(Bit bit, std::optional<std::chrono::milliseconds> time, ActionSource source,
                        PulseEnd ended) {
    const std::chrono::milliseconds length =
        std::max(time.value_or(pulseTime(bit)), std::chrono::milliseconds::zero());
    Press(bit, source);
    m_pulses.push_back(PendingPulse{bit.index(), source, std::chrono::steady_clock::now() + length,
                                    std::move(ended)});
    ScheduleNextPulse();
}

std::chrono::milliseconds ProgramCore::pulseTime(Bit bit) const {
    // The line's own from the policy; else MQTT's pulse_ms when it is set up.
    if (const auto& own = m_lines->policy().line(bit).pulse)
        return *own;
    if (m_options.mqtt && m_options.mqtt->pulseMs)
        return std::chrono::milliseconds(*m_options.mqtt->pulseMs);
    return kDefaultPulseTime;
}

void ProgramCore::SafetyOff(Bit bit) {
    // Whoever holds the line lets go of it, then a line still on is switched
    // off; the change is announced as the program's own.
    std::exception_ptr first;
    for (unsigned s = 0; s <= static_cast<unsigned>(ActionSource::StartUp); ++s) {
        const auto source = static_cast<ActionSource>(s);
        if (!isHeldBy(bit, source))
            continue;
        try {
            LetGo(bit.index(), source);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
    if (m_engine->bitMode(bit) == BitMode::ModeToggle)
        m_engine->BitSet(bit, false);
    Announce(ActionSource::Safety);
}

bool ProgramCore::SelectAfterDeadTime(Bit bit, ActionSource source) {
    const int group = SwitchGroupOf(m_engine->bitMode(bit));
    if (group < 0)
        return false;
    const auto& deadTime = m_lines->policy().groups[static_cast<std::size_t>(group)].deadTime;
    if (!deadTime)
        return false;
    std::optional<GroupWait>& wait = m_waits[static_cast<std::size_t>(group)];
    if (wait) {
        // The group is all low already: the later selection is the one
        // raised, when the wait that is under way ends.
        wait->member = bit;
        wait->source = source;
        return true;
    }
    if (m_engine->BitBreakGroup(bit))
        wait = GroupWait{bit, source, std::chrono::steady_clock::now() + *deadTime};
    ScheduleNextWait();
    Announce(source);
    return true;
}

void ProgramCore::DeadTimeUp() {
    const auto now = std::chrono::steady_clock::now();
    for (std::optional<GroupWait>& wait : m_waits) {
        if (!wait || wait->end > now)
            continue;
        const GroupWait due = *wait;
        wait.reset();
        m_boundary.Run([&] {
            m_engine->BitMakeGroup(due.member);
            Announce(due.source);
        });
    }
    ScheduleNextWait();
}

void ProgramCore::ScheduleNextWait() {
    std::optional<std::chrono::steady_clock::time_point> next;
    for (const std::optional<GroupWait>& wait : m_waits) {
        if (wait && (!next || wait->end < *next))
            next = wait->end;
    }
    if (next) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*next - std::chrono::steady_clock::now());
        m_deadTimer.start(std::max(left, std::chrono::milliseconds::zero()));
        return;
    }
    m_deadTimer.stop();
    // Told outside the list: a caller may ask again while it is told.
    std::vector<std::function<void()>> settled = std::move(m_settled);
    m_settled.clear();
    for (const auto& tell : settled) {
        try {
            tell();
        } catch (...) {
            // A control that cannot answer its caller changes nothing on the lines.
        }
    }
}

void ProgramCore::EndWaits() noexcept {
    for (std::optional<GroupWait>& wait : m_waits)
        wait.reset();
    ScheduleNextWait();
}

void ProgramCore::WhenSettled(std::function<void()> settled) {
    if (!settled)
        return;
    const bool waiting = std::any_of(m_waits.begin(), m_waits.end(),
                                     [](const auto& wait) { return wait.has_value(); });
    if (!waiting) {
        settled();
        return;
    }
    m_settled.push_back(std::move(settled));
}

void ProgramCore::ReleaseHolds(ActionSource source) {
    Starting(source);
    bool released = false;
    std::exception_ptr first;
    for (std::size_t i = 0; i < kBitCount; ++i) {
        if ((m_holders[i] & SourceMask(source)) == 0)
            continue;
        try {
            released = LetGo(i, source) || released;
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (released)
        Announce(source);
    if (first)
        std::rethrow_exception(first);
}

void ProgramCore::ReleaseAll() noexcept {
    LetGoOfEverything();
}

bool ProgramCore::isHeldBy(Bit bit, ActionSource source) const noexcept {
    return (m_holders[bit.index()] & SourceMask(source)) != 0;
}

std::uint8_t ProgramCore::heldLines() const noexcept {
    std::uint8_t lines = 0;
    for (std::size_t i = 0; i < kBitCount; ++i) {
        if (m_holders[i] != 0)
            lines = static_cast<std::uint8_t>(lines | Bit(i).mask());
    }
    return lines;
}

void ProgramCore::TakeHold(std::size_t bit, ActionSource source) {
    Tell(TakePulse(bit, source), nullptr);
    m_holders[bit] = static_cast<std::uint16_t>(m_holders[bit] | SourceMask(source));
}

ProgramControl::PulseEnd ProgramCore::TakePulse(std::size_t bit, ActionSource source) {
    const auto found = std::find_if(m_pulses.begin(), m_pulses.end(), [&](const PendingPulse& p) {
        return p.bit == bit && p.source == source;
    });
    if (found == m_pulses.end())
        return {};
    PulseEnd ended = std::move(found->ended);
    m_pulses.erase(found);
    ScheduleNextPulse();
    return ended;
}

bool ProgramCore::LetGo(std::size_t bit, ActionSource source) {
    const PulseEnd ended = TakePulse(bit, source);
    const auto others = static_cast<std::uint16_t>(m_holders[bit] & ~SourceMask(source));
    if (others != 0) {
        m_holders[bit] = others;
        Tell(ended, nullptr);  // another source keeps the line
        return false;
    }
    try {
        m_engine->BitRelease(bit);
    } catch (...) {
        // Still held: the boundary's ReleaseAll() tries the line once more.
        Tell(ended, std::current_exception());
        throw;
    }
    m_holders[bit] = 0;
    Tell(ended, nullptr);
    return true;
}

std::pair<bool, std::exception_ptr> ProgramCore::LetGoOfEverything() noexcept {
    m_pulseTimer.stop();
    std::vector<PendingPulse> pulses = std::move(m_pulses);
    m_pulses.clear();
    bool released = false;
    std::exception_ptr first;
    for (std::size_t i = 0; i < kBitCount; ++i) {
        const bool held = m_holders[i] != 0 || (m_engine->heldBits() & Bit(i).mask()) != 0;
        m_holders[i] = 0;
        std::exception_ptr error;
        if (held && m_engine->hasPort()) {
            try {
                m_engine->BitRelease(i);
                released = true;
            } catch (...) {
                error = std::current_exception();
                if (!first)
                    first = error;
            }
        }
        for (const PendingPulse& pulse : pulses) {
            if (pulse.bit == i)
                Tell(pulse.ended, error);
        }
    }
    return {released, first};
}

void ProgramCore::PulseTimeUp() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::pair<std::size_t, ActionSource>> due;
    for (const PendingPulse& pulse : m_pulses) {
        if (pulse.end <= now)
            due.emplace_back(pulse.bit, pulse.source);
    }
    for (const auto& [bit, source] : due) {
        // The same release a control would ask for; an error in it ends the
        // program through the boundary, after the pulse's control has heard.
        m_boundary.Run([&] { Release(bit, source); });
    }
    ScheduleNextPulse();
}

void ProgramCore::ScheduleNextPulse() {
    if (m_pulses.empty()) {
        m_pulseTimer.stop();
        return;
    }
    const auto next = std::min_element(
        m_pulses.begin(), m_pulses.end(),
        [](const PendingPulse& a, const PendingPulse& b) { return a.end < b.end; });
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(next->end - std::chrono::steady_clock::now());
    m_pulseTimer.start(std::max(left, std::chrono::milliseconds::zero()));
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
    const auto [released, error] = LetGoOfEverything();
    if (released)
        emit outputsChanged();
    if (error)
        std::rethrow_exception(error);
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
    if (m_options.web) {
        m_web = std::make_unique<WebPage>(
            *m_options.web, *this,
            [this](const std::function<void()>& body) { return m_boundary.Run(body); });
        connect(this, &ProgramCore::outputsChanged, m_web.get(), &WebPage::NotifyChanged);
        if (!m_web->Start())
            m_web.reset();
    }
    m_control = std::make_unique<ControlService>(
        *this, [this](const std::function<void()>& body) { return m_boundary.Run(body); },
        QDBusConnection::sessionBus());
    if (!m_control->Publish()) {
        m_control.reset();
        return;
    }
    connect(this, &ProgramCore::outputsChanged, m_control.get(), &ControlService::NotifyChanged);
    m_control->SetWebAddress([this](bool newToken) -> std::optional<std::string> {
        if (!m_web)
            return std::nullopt;
        return m_web->PairingAddress(newToken);
    });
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
    ReleaseAll();  // what is left after a failure
    EndWaits();
    // The port is another instance's to take now, and its bus name with it;
    // the broker hears that this instance is offline; the page stops.
    m_web.reset();
    m_mqtt.reset();
    m_control.reset();
    ForgetPort();
    m_engine->ReleasePort();
}

}  // namespace ostrel
