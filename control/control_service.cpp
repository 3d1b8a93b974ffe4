#include "control/control_service.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QTimer>

#include <cstdio>

#include "base/runtime_error.h"
#include "control/bus_names.h"

namespace ostrel {

namespace {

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
      m_connection(std::move(connection)) {}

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
    // route it; sent after, it costs the caller nothing.
    const uchar levels = m_program.lastLevels();
    const uchar indicators = GetIndicators();
    QMetaObject::invokeMethod(
        this, [this, levels, indicators] { emit Changed(levels, indicators); },
        Qt::QueuedConnection);
}

bool ControlService::CheckBit(int bit) {
    if (bit >= 0 && bit < static_cast<int>(kBitCount))
        return true;
    sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("bit: %1 is outside 0..7").arg(bit));
    return false;
}

bool ControlService::RunFor(const QDBusMessage& call, bool inCall,
                            const std::function<void()>& body) {
    // The reply must be on its way before the boundary reports the error (and
    // ends the program), so within a call it is sent here, not on return.
    const auto reply = [&](const char* name, const QString& text) {
        if (inCall)
            setDelayedReply(true);
        m_connection.send(call.createErrorReply(QLatin1String(name), text));
    };
    bool replied = false;
    const bool ok = m_guard([&] {
        try {
            body();
        } catch (const RuntimeError& error) {
            reply(control::kRuntimeErrorName,
                  QString::fromStdString(ErrorText(error, ErrorTextForm::Reply)));
            replied = true;
            throw;
        } catch (...) {
            reply(control::kEndingErrorName, QStringLiteral("Ostrel is ending after an internal "
                                                            "error"));
            replied = true;
            throw;
        }
    });
    if (!ok && !replied)
        reply(control::kEndingErrorName, QStringLiteral("Ostrel is ending after a run-time error"));
    return ok;
}

bool ControlService::RunNow(const std::function<void()>& body) {
    return RunFor(message(), true, body);
}

void ControlService::Click(int bit) {
    if (CheckBit(bit))
        RunNow([&] { m_program.Click(bit); });
}

void ControlService::Reload() {
    RunNow([&] { m_program.Reload(); });
}

void ControlService::Press(int bit) {
    if (CheckBit(bit))
        RunNow([&] { m_program.Press(bit); });
}

void ControlService::Release(int bit) {
    if (CheckBit(bit))
        RunNow([&] { m_program.Release(bit); });
}

void ControlService::Pulse(int bit, int milliseconds) {
    if (!CheckBit(bit))
        return;
    if (milliseconds < 0) {
        sendErrorReply(QDBusError::InvalidArgs,
                       QStringLiteral("milliseconds: %1 is negative").arg(milliseconds));
        return;
    }
    if (!RunNow([&] { m_program.Press(bit); }))
        return;
    // The caller hears back once the line is released.
    setDelayedReply(true);
    const QDBusMessage call = message();
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, this, [this, bit, call] {
        if (RunFor(call, false, [&] { m_program.Release(bit); }))
            m_connection.send(call.createReply());
    });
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

}  // namespace ostrel
