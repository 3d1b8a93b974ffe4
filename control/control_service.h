#pragma once
// The program's control interface on the D-Bus session bus: the object
// kObjectPath with the interface org.ostrel.Ostrel.Control, under the bus
// name of the port in use (control/bus_names.h). The committed
// org.ostrel.Ostrel.Control.xml is its introspection.
//
// Methods (bit: 0..7, anything else is org.freedesktop.DBus.Error.InvalidArgs
// and changes nothing):
//   Click(i bit), Press(i bit), Release(i bit)   the button actions
//   Pulse(i bit, i milliseconds)   the program's pulse: Press, then Release
//                                  after the time (the event loop runs
//                                  meanwhile); replies once the pulse has
//                                  ended. A negative time is InvalidArgs.
//   PulseOwn(i bit)                Pulse() for the line's own time (its
//                                  pulse in the line policy, else MQTT's
//                                  pulse_ms, else 500 ms)
//   Set(i bit, b on) -> y          the line to a state, decided against the
//                                  read-back within the call (Engine::BitSet);
//                                  replies with the data register read back
//                                  after it. A mode with no state to set, or
//                                  `off` for a switch-group member, is
//                                  InvalidArgs naming the mode.
//   SetLines(a(ib) lines) -> y     Set() for each (bit, on) in order, in one
//                                  call; every bit and state is checked
//                                  before any is applied (InvalidArgs naming
//                                  the first refused, nothing changed).
//   Activate()                     brings the main window to the front
//                                  (NotSupported in a program without one)
//   Reload()                       rereads the settings and runs the start-up
//                                  again, as the window's activation does
//   GetLevels() -> y               the data register read back now
//   GetIndicators() -> y           the indicators, bit i = indicator i
//   GetModes() -> ai, GetCaptions() -> as   each bit's mode and caption
//   GetPort() -> s                 the port in use ("simulated port 888")
//   GetWebAddress(b new_token) -> s  the web page's address with the pairing
//                                  token in its fragment; with new_token, a
//                                  new token first (ending every session).
//                                  kNoWebPageErrorName without a page.
// Signal Changed(y levels, y indicators, s source): once after every action
// and start-up, with who caused it ("mouse", "keyboard", "bus", "mqtt", "web",
// "safety", "start-up", or "" when the program cannot tell).
//
// A run-time error during a call is first returned to the caller
// (kRuntimeErrorName, "<number>: <description>: <detail>"), then goes to the
// program's error boundary (the guard) like any other. A call that arrives
// while the program is ending after such an error gets kEndingErrorName.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "control/instance_mark.h"
#include "engine/program_control.h"

namespace ostrel {

// One line and the state SetLines() brings it to: D-Bus (ib).
struct LineState {
    int bit = 0;
    bool on = false;
};
QDBusArgument& operator<<(QDBusArgument& argument, const LineState& line);
const QDBusArgument& operator>>(const QDBusArgument& argument, LineState& line);

class ControlService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.ostrel.Ostrel.Control")

public:
    // Runs a body at the program's error boundary; false when it failed.
    using Guard = std::function<bool(const std::function<void()>&)>;

    // Exports nothing yet. `program` and the connection must outlive the service.
    ControlService(ProgramControl& program, Guard guard, QDBusConnection connection,
                   QObject* parent = nullptr);
    ~ControlService() override;

    // Registers the object and asks for the bus name of the program's port
    // (from its id), never replacing its owner. Returns false when there is
    // no bus or the name is taken; the program then runs without the
    // interface. One line on standard error says why, for a taken name once
    // the holder has said whether it is another Ostrel (and on which port) or
    // another program.
    bool Publish();
    // The bus name owned, or empty.
    QString busName() const { return m_busName; }
    // What GetWebAddress answers: the page's pairing address (a new token
    // first when asked), none without a page; it may throw RuntimeError.
    using WebAddress = std::function<std::optional<std::string>(bool newToken)>;
    void SetWebAddress(WebAddress webAddress) { m_webAddress = std::move(webAddress); }

public slots:
    // To be called after every action and start-up: if the start-up moved to
    // another port, moves to that port's bus name; emits Changed with the
    // levels and indicators as they are now, from the event loop, so that
    // the reply to the call that caused it goes out first.
    void NotifyChanged();

    Q_SCRIPTABLE void Click(int bit);
    Q_SCRIPTABLE void Press(int bit);
    Q_SCRIPTABLE void Release(int bit);
    Q_SCRIPTABLE void Pulse(int bit, int milliseconds);
    Q_SCRIPTABLE void PulseOwn(int bit);
    Q_SCRIPTABLE uchar Set(int bit, bool on);
    Q_SCRIPTABLE uchar SetLines(const QList<ostrel::LineState>& lines);
    Q_SCRIPTABLE void Activate();
    Q_SCRIPTABLE void Reload();
    Q_SCRIPTABLE uchar GetLevels();
    Q_SCRIPTABLE uchar GetIndicators();
    Q_SCRIPTABLE QList<int> GetModes();
    Q_SCRIPTABLE QStringList GetCaptions();
    Q_SCRIPTABLE QString GetPort();
    Q_SCRIPTABLE QString GetWebAddress(bool new_token);

signals:
    Q_SCRIPTABLE void Changed(uchar levels, uchar indicators, const QString& source);

private:
    bool CheckBit(int bit);
    // Replies InvalidArgs saying why `bit` (of `mode`) cannot be set as
    // `answer` says.
    void RefuseSet(int bit, BitMode mode, SetAnswer answer);
    // Runs `body` at the guard on behalf of `call`; on a failure `call` gets
    // its error reply before the guard sees the error.
    // `inCall`: within the slot that answers `call`.
    bool RunFor(const QDBusMessage& call, bool inCall, const std::function<void()>& body);
    bool RunNow(const std::function<void()>& body);  // RunFor() the call being answered
    // The pulse of the call being answered, which hears back once it ended.
    void StartPulse(int bit, std::optional<std::chrono::milliseconds> time);
    // A selection in a switch group that waits out a dead time is answered
    // once its new member is high: returns false when that is now (the slot
    // answers as ever), else true, the call's reply then made of `reply()`.
    bool AnswerWhenSettled(const std::function<QVariantList()>& reply);
    // Sends `call` its error reply and waits until it has left.
    void ReplyError(const QDBusMessage& call, bool inCall, const char* name, const QString& text);
    // ReplyError() with what `error` holds: a RuntimeError as its text, else
    // that the program is ending.
    void ReplyFailure(const QDBusMessage& call, bool inCall, const std::exception_ptr& error);
    bool RequestName(const QString& name);
    // Says on standard error who holds `name`: another Ostrel (with its
    // port) or another program.
    void SayWhoHolds(const QString& name);
    void ReleaseName();

    ProgramControl& m_program;
    Guard m_guard;
    QDBusConnection m_connection;
    bool m_published = false;
    // The Changed signal still to go, as the latest action left the lines.
    struct PendingSignal {
        uchar levels = 0;
        uchar indicators = 0;
        QString source;
    };
    PendingSignal m_signal;
    bool m_signalWaits = false;
    QString m_busName;
    std::unique_ptr<control::InstanceMark> m_mark;  // while m_busName is owned
    QString m_portId;                               // the port whose bus name is owned
    WebAddress m_webAddress;
};

}  // namespace ostrel

Q_DECLARE_METATYPE(ostrel::LineState)
