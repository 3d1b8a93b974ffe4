// The program object with its control interface on a private session bus
// (run under dbus-run-session): the name of the port it bound appears once
// the window is up, a remote click is the program's click, and closing the
// main window (the setup window still open) withdraws the name with the port.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QtTest>

#include <vector>

#include "control/bus_names.h"
#include "control/control_service.h"
#include "tests/ui/test_support.h"

using namespace ostrel;
using namespace ostrel::testing;

namespace {

bool Registered(const QString& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

QDBusMessage RemoteClick(const QString& name, int bit) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(name, QLatin1String(control::kObjectPath),
                                       QLatin1String(control::kInterface), QStringLiteral("Click"));
    call.setArguments({bit});
    return QDBusConnection::sessionBus().call(call, QDBus::BlockWithGui, 10000);
}

}  // namespace

class ProgramControlTest : public QObject {
    Q_OBJECT

private slots:
    void theNameLivesAsLongAsThePort() {
        ProgramInScratchDir scratch;
        WriteSettingsFile(ConfigFile().Mode(0, 1));
        std::vector<RuntimeError> reported;
        scratch.program->errorBoundary().setHandler(
            [&](const RuntimeError& error) { reported.push_back(error); });
        const QString name = control::BusNameFor(QStringLiteral("recording port 1"));
        QVERIFY(!Registered(name));

        StartAndActivate(*scratch.program);
        // The activation's start-up made the second port instance; the name
        // stays that of the first port's description until a start-up moves it.
        QTRY_VERIFY(scratch.program->control() != nullptr);
        const QString owned = scratch.program->control()->busName();
        QVERIFY2(owned.startsWith("org.ostrel.Ostrel.recording_port_"), qPrintable(owned));
        QVERIFY(Registered(owned));

        QCOMPARE(RemoteClick(owned, 0).type(), QDBusMessage::ReplyMessage);
        QVERIFY(scratch.port.line(0));
        QVERIFY(reported.empty());

        scratch.program->OpenSetUp();
        scratch.program->mainWindow().close();
        QVERIFY(scratch.program->control() == nullptr);
        QVERIFY(!Registered(owned));
        const QDBusMessage gone = RemoteClick(owned, 0);
        QCOMPARE(gone.type(), QDBusMessage::ErrorMessage);
        QVERIFY(reported.empty());  // the program goes on quietly until its last window closes
    }
};

QTEST_MAIN(ProgramControlTest)
#include "program_control_test.moc"
