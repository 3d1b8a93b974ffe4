#include "control/control_service.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QPointer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>

#include "base/runtime_error.h"
#include "control/bus_names.h"

namespace ostrel {

namespace {

// How long an error reply may take to leave before the program goes on to
// its end regardless (the bus is local: it answers in microseconds).
constexpr int kReplyFlushTimeoutMs = 2000;

// One line on standard error in the name of the program that offers the
// interface ("ostrel", "ostreld").
void Say(const QString& text) {
    const QString program = QCoreApplication::applicationName();
    std::fprintf(stderr, "%s: %s\n", program.isEmpty() ? "ostrel" : qPrintable(program),
                 qPrintable(text));
}

}  // namespace

ControlService::ControlService(ProgramControl& program, Guard guard, QDBusConnection connection,
                               QObject* parent)
    : QObject(parent),
      m_program(program),
      m_guard(std::move(guard)),
      m_connection(std::move(connection)) {
    qDBusRegisterMetaType<LineState>();
    qDBusRegisterMetaType<QList<LineState>>();
}

ControlService::~ControlService() {
    if (m_published) {
        ReleaseName();
        m_connection.unregisterObject(QLatin1String(control::kObjectPath));
    }
}

bool ControlService::Publish() {
    if (!m_connection.isConnected()) {
        Say(QStringLiteral("no D-Bus session bus (%1); running without the control interface")
                .arg(m_connection.lastError().message()));
        return false;
    }
    if (!m_connection.registerObject(
            QLatin1String(control::kObjectPath), this,
            QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals)) {
        Say(QStringLiteral("cannot register %1 on the session bus; running without the control "
                           "interface")
                .arg(QLatin1String(control::kObjectPath)));
        return false;
    }
    m_published = true;
    m_portId = QString::fromStdString(m_program.portId());
    if (!RequestName(control::BusNameFor(m_portId))) {
        m_connection.unregisterObject(QLatin1String(control::kObjectPath));
        m_published = false;
        return false;
    }
    return true;
}

bool ControlService::RequestName(const QString& name) {
    // Never replace an owner, never queue behind one, never let a later
    // instance take the name away: another instance is not disturbed.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_connection.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_busName = name;
        m_mark = std::make_unique<control::InstanceMark>(control::InstanceOf(name));
        return true;
    }
    if (reply.isValid()) {
        SayWhoHolds(name);
    } else {
        Say(QStringLiteral("cannot own the D-Bus name %1 (%2); running without the control "
                           "interface")
                .arg(name, reply.error().message()));
    }
    return false;
}

void ControlService::SayWhoHolds(const QString& name) {
    // Another Ostrel on the same port answers GetPort; anything else is
    // another program. The answer is awaited in the event loop, not here:
    // the holder may be busy, and this instance runs on without the name.
    const QDBusReply<uint> pid = m_connection.interface()->servicePid(name);
    const QString process =
        pid.isValid() ? QStringLiteral(" (process %1)").arg(pid.value()) : QString();
    QDBusMessage call = QDBusMessage::createMethodCall(name, QLatin1String(control::kObjectPath),
                                                       QLatin1String(control::kInterface),
                                                       QStringLiteral("GetPort"));
    auto* answer = new QDBusPendingCallWatcher(m_connection.asyncCall(call, 2000),
                                               QCoreApplication::instance());
    connect(answer, &QDBusPendingCallWatcher::finished, answer,
            [name, process](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<QString> port = *finished;
                if (port.isValid()) {
                    Say(QStringLiteral("the D-Bus name %1 is held by another Ostrel, on %2%3; "
                                       "running without the control interface")
                            .arg(name, port.value(), process));
                } else {
                    Say(QStringLiteral("the D-Bus name %1 is taken by another program%2; running "
                                       "without the control interface")
                            .arg(name, process));
                }
                finished->deleteLater();
            });
}

void ControlService::ReleaseName() {
    if (m_busName.isEmpty())
        return;
    m_mark.reset();
    m_connection.interface()->unregisterService(m_busName);
    m_busName.clear();
}

void ControlService::NotifyChanged() {
    if (m_published) {
        // Only a start-up can bind another port: an action finds the same id.
        const QString id = QString::fromStdString(m_program.portId());
        if (!id.isEmpty() && id != m_portId &&
            control::BusNameFor(id) != control::BusNameFor(m_portId)) {
            ReleaseName();
            m_portId = id;
            if (!RequestName(control::BusNameFor(id))) {
                m_connection.unregisterObject(QLatin1String(control::kObjectPath));
                m_published = false;
            }
        }
    }
    // A signal sent before the reply makes the caller wait for the bus to
    // route it; sent after, it costs the caller nothing. One waits at a time,
    // telling the lines as they are when it goes: a flood of actions (from
    // MQTT, say) must not pile up signals faster than the bus takes them.
    const uchar levels = m_program.lastLevels();
    const uchar indicators = GetIndicators();
    const std::string_view name = ActionSourceName(m_program.lastSource());
    m_signal = {levels, indicators,
                QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))};
    if (m_signalWaits)
        return;
    m_signalWaits = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_signalWaits = false;
            emit Changed(m_signal.levels, m_signal.indicators, m_signal.source);
        },
        Qt::QueuedConnection);
}

bool ControlService::CheckBit(int bit) {
    if (bit >= 0 && bit < static_cast<int>(kBitCount))
        return true;
    sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("bit: %1 is outside 0..7").arg(bit));
    return false;
}

void ControlService::ReplyError(const QDBusMessage& call, bool inCall, const char* name,
                                const QString& text) {
    // The reply must be on its way before the boundary reports the error (and
    // ends the program), so within a call it is sent here, not on return.
    if (inCall)
        setDelayedReply(true);
    m_connection.send(call.createErrorReply(QLatin1String(name), text));
    // send() only queues the reply for the connection's own thread, and
    // the boundary may end the program at once. Messages leave in the
    // order they are queued, so once the bus has answered a ping sent
    // behind it, the reply is out.
    m_connection.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                     QStringLiteral("/org/freedesktop/DBus"),
                                                     QStringLiteral("org.freedesktop.DBus.Peer"),
                                                     QStringLiteral("Ping")),
                      QDBus::Block, kReplyFlushTimeoutMs);
}

void ControlService::ReplyFailure(const QDBusMessage& call, bool inCall,
                                  const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RuntimeError& failure) {
        ReplyError(call, inCall, control::kRuntimeErrorName,
                   QString::fromStdString(ErrorText(failure, ErrorTextForm::Reply)));
    } catch (...) {
        ReplyError(call, inCall, control::kEndingErrorName,
                   QStringLiteral("Ostrel is ending after an internal error"));
    }
}

bool ControlService::RunFor(const QDBusMessage& call, bool inCall,
                            const std::function<void()>& body) {
    bool replied = false;
    const bool ok = m_guard([&] {
        try {
            body();
        } catch (...) {
            ReplyFailure(call, inCall, std::current_exception());
            replied = true;
            throw;
        }
    });
    if (!ok && !replied) {
        ReplyError(call, inCall, control::kEndingErrorName,
                   QStringLiteral("Ostrel is ending after a run-time error"));
    }
    return ok;
}

bool ControlService::RunNow(const std::function<void()>& body) {
    return RunFor(message(), true, body);
}

void ControlService::Click(int bit) {
    if (CheckBit(bit) && RunNow([&] { m_program.Click(bit, ActionSource::Bus); }))
        AnswerWhenSettled([] { return QVariantList(); });
}

bool ControlService::AnswerWhenSettled(const std::function<QVariantList()>& reply) {
    const QDBusMessage call = message();
    const QPointer<ControlService> self(this);
    // Told at once from within WhenSettled(), or later from the event loop.
    const auto inSlot = std::make_shared<bool>(true);
    const auto settledNow = std::make_shared<bool>(false);
    m_program.WhenSettled([self, call, reply, inSlot, settledNow] {
        if (*inSlot) {
            *settledNow = true;
            return;
        }
        if (self)
            self->m_connection.send(call.createReply(reply()));
    });
    *inSlot = false;
    if (*settledNow)
        return false;
    setDelayedReply(true);
    return true;
}

void ControlService::Reload() {
    RunNow([&] { m_program.Reload(); });
}

void ControlService::Press(int bit) {
    if (CheckBit(bit))
        RunNow([&] { m_program.Press(bit, ActionSource::Bus); });
}

void ControlService::Release(int bit) {
    if (CheckBit(bit))
        RunNow([&] { m_program.Release(bit, ActionSource::Bus); });
}

void ControlService::Pulse(int bit, int milliseconds) {
    if (!CheckBit(bit))
        return;
    if (milliseconds < 0) {
        sendErrorReply(QDBusError::InvalidArgs,
                       QStringLiteral("milliseconds: %1 is negative").arg(milliseconds));
        return;
    }
    StartPulse(bit, std::chrono::milliseconds(milliseconds));
}

void ControlService::PulseOwn(int bit) {
    if (CheckBit(bit))
        StartPulse(bit, std::nullopt);
}

void ControlService::StartPulse(int bit, std::optional<std::chrono::milliseconds> time) {
    // The caller hears back once the pulse has ended: its line let go of, or
    // the release failed (the program's boundary then has the error).
    const QDBusMessage call = message();
    const QPointer<ControlService> self(this);
    const auto ended = [self, call](const std::exception_ptr& error) {
        if (!self)
            return;
        if (error) {
            self->ReplyFailure(call, false, error);
        } else {
            self->m_connection.send(call.createReply());
        }
    };
    if (RunNow([&] { m_program.Pulse(bit, time, ActionSource::Bus, ended); }))
        setDelayedReply(true);
}

uchar ControlService::Set(int bit, bool on) {
    if (!CheckBit(bit))
        return 0;
    SetAnswer answer = SetAnswer::Done;
    if (!RunNow([&] { answer = m_program.Set(bit, on, ActionSource::Bus); }))
        return 0;
    if (answer != SetAnswer::Done) {
        RefuseSet(bit, m_program.mode(bit), answer);
        return 0;
    }
    if (AnswerWhenSettled(
            [this] { return QVariantList{QVariant::fromValue(uchar(m_program.lastLevels()))}; }))
        return 0;  // answered later
    return m_program.lastLevels();
}

void ControlService::RefuseSet(int bit, BitMode mode, SetAnswer answer) {
    const int number = static_cast<int>(mode);
    if (answer == SetAnswer::GroupKeepsOne) {
        sendErrorReply(QDBusError::InvalidArgs,
                       QStringLiteral("bit %1 has mode %2 (switch group %3), which always "
                                      "has one line high: set another member on instead")
                           .arg(bit)
                           .arg(number)
                           .arg(SwitchGroupOf(mode) + 1));
        return;
    }
    const std::string_view word = ModeWord(mode);
    const QString name = QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size()));
    sendErrorReply(QDBusError::InvalidArgs,
                   QStringLiteral("bit %1 has mode %2 (%3), which has no state to set: "
                                  "set takes toggle, momentary and switch-group bits")
                       .arg(bit)
                       .arg(number)
                       .arg(name));
}

uchar ControlService::SetLines(const QList<LineState>& lines) {
    for (const LineState& line : lines) {
        if (!CheckBit(line.bit))
            return 0;
        const SetAnswer answer = SetAnswerFor(m_program.mode(line.bit), line.on);
        if (answer != SetAnswer::Done) {
            RefuseSet(line.bit, m_program.mode(line.bit), answer);
            return 0;
        }
    }
    SetAnswer answer = SetAnswer::Done;
    int refused = 0;
    if (!RunNow([&] {
            for (const LineState& line : lines) {
                answer = m_program.Set(line.bit, line.on, ActionSource::Bus);
                if (answer != SetAnswer::Done) {
                    refused = line.bit;
                    return;
                }
            }
        }))
        return 0;
    if (answer != SetAnswer::Done) {
        RefuseSet(refused, m_program.mode(refused), answer);
        return 0;
    }
    return m_program.lastLevels();
}

QDBusArgument& operator<<(QDBusArgument& argument, const LineState& line) {
    argument.beginStructure();
    argument << line.bit << line.on;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, LineState& line) {
    argument.beginStructure();
    argument >> line.bit >> line.on;
    argument.endStructure();
    return argument;
}

void ControlService::Activate() {
    bool brought = true;
    if (!RunNow([&] { brought = m_program.BringToFront(); }) || brought)
        return;
    sendErrorReply(QDBusError::NotSupported,
                   QStringLiteral("%1 has no window to bring to the front")
                       .arg(QCoreApplication::applicationName()));
}

uchar ControlService::GetLevels() {
    uchar levels = 0;
    RunNow([&] { levels = m_program.ReadLevels(); });
    return levels;
}

uchar ControlService::GetIndicators() {
    const auto states = m_program.indicators();
    uchar byte = 0;
    for (std::size_t bit = 0; bit < kBitCount; ++bit) {
        if (states[bit] == 1)
            byte = static_cast<uchar>(byte | Bit(bit).mask());
    }
    return byte;
}

QList<int> ControlService::GetModes() {
    QList<int> modes;
    for (std::size_t bit = 0; bit < kBitCount; ++bit)
        modes.append(static_cast<int>(m_program.mode(bit)));
    return modes;
}

QStringList ControlService::GetCaptions() {
    QStringList captions;
    for (std::size_t bit = 0; bit < kBitCount; ++bit)
        captions.append(QString::fromStdString(m_program.caption(bit)));
    return captions;
}

QString ControlService::GetPort() {
    return QString::fromStdString(m_program.portDescription());
}

QString ControlService::GetWebAddress(bool new_token) {
    std::optional<std::string> address;
    if (m_webAddress && !RunNow([&] { address = m_webAddress(new_token); }))
        return {};
    if (!address) {
        sendErrorReply(QLatin1String(control::kNoWebPageErrorName),
                       QStringLiteral("%1 serves no web page (configure one with --web FILE or "
                                      "$XDG_CONFIG_HOME/ostrel/web.conf)")
                           .arg(QCoreApplication::applicationName()));
        return {};
    }
    return QString::fromStdString(*address);
}

}  // namespace ostrel
