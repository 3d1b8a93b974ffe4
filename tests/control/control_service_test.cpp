// The control service on a private session bus (run under dbus-run-session):
// each method reaches the program once or not at all, bad arguments and
// run-time errors reach the caller, Pulse holds the press for its time, and
// bus names are derived from the port without ever taking one from its owner.

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

#include <cstdio>

#include "control/bus_names.h"
#include "tests/control/interface_outline.h"
#include "tests/control/service_fixture.h"

namespace ostrel::testing {

namespace {

// This process's standard error, caught in a file while it lives.
class CaughtStderr {
public:
    CaughtStderr() : m_file(std::tmpfile()) {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~CaughtStderr() {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        std::fclose(m_file);
    }
    CaughtStderr(const CaughtStderr&) = delete;
    CaughtStderr& operator=(const CaughtStderr&) = delete;

    QString Text() const {
        std::fflush(stderr);
        QFile file;
        if (!file.open(::fileno(m_file), QIODevice::ReadOnly))
            return {};
        file.seek(0);
        return QString::fromUtf8(file.readAll());
    }

private:
    std::FILE* m_file;
    int m_saved = -1;
};

}  // namespace

// Receives the service's Changed signals through the bus.
class ChangedSink : public QObject {
    Q_OBJECT

public:
    QList<QPair<uint, uint>> seen;
    QStringList sources;

public slots:
    void Changed(uchar levels, uchar indicators, const QString& source) {
        seen.append({levels, indicators});
        sources.append(source);
    }
};

class ControlServiceTest : public QObject {
    Q_OBJECT

private slots:
    void actions_data();
    void actions();
    void activateWithoutAWindowIsNotSupported();
    void runtimeErrorRepliesThenReachesBoundary_data();
    void runtimeErrorRepliesThenReachesBoundary();
    void runtimeErrorReplyHasLeftWhenTheProgramEndsAtOnce();
    void callWhileEndingIsAnError();
    void pulseHoldsThePressForItsTime();
    void pulseReleaseFailureRepliesAfterTheTime();
    void pulseOwnTakesTheLinesOwnTime();
    void aSelectionIsAnsweredOnceItsGroupHasSettled_data();
    void aSelectionIsAnsweredOnceItsGroupHasSettled();
    void reads();
    void changedReachesWatchers();
    void instanceParts_data();
    void instanceParts();
    void portRequestsFindTheirInstance_data();
    void portRequestsFindTheirInstance();
    void secondInstanceOnTheSamePortDisturbsNothing();
    void aNameHeldByAnotherProgramSaysSo();
    void twoPortsTwoNames();
    void nameFollowsAPortChange();
    void noBus();
    void introspectionMatchesTheCommittedXml();
};

void ControlServiceTest::actions_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("error");  // the D-Bus error name, or empty
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("log");

    const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    QTest::newRow("click 3") << "Click" << QVariantList{3} << QString() << QString()
                             << QStringList{"Click 3"};
    QTest::newRow("press 0") << "Press" << QVariantList{0} << QString() << QString()
                             << QStringList{"Press 0"};
    QTest::newRow("release 5") << "Release" << QVariantList{5} << QString() << QString()
                               << QStringList{"Release 5"};
    QTest::newRow("click 7, a bit without a button")
        << "Click" << QVariantList{7} << QString() << QString() << QStringList{"Click 7"};
    QTest::newRow("pulse 0 ms") << "Pulse" << QVariantList{2, 0} << QString() << QString()
                                << QStringList{"Press 2", "Release 2"};
    QTest::newRow("click 8") << "Click" << QVariantList{8} << invalid << "bit: 8 is outside 0..7"
                             << QStringList{};
    QTest::newRow("press -1") << "Press" << QVariantList{-1} << invalid << "bit: -1 is outside 0..7"
                              << QStringList{};
    QTest::newRow("release 256") << "Release" << QVariantList{256} << invalid
                                 << "bit: 256 is outside 0..7" << QStringList{};
    QTest::newRow("pulse bit 9") << "Pulse" << QVariantList{9, 10} << invalid
                                 << "bit: 9 is outside 0..7" << QStringList{};
    QTest::newRow("pulse -1 ms") << "Pulse" << QVariantList{1, -1} << invalid
                                 << "milliseconds: -1 is negative" << QStringList{};
    QTest::newRow("set 2 on") << "Set" << QVariantList{2, true} << QString() << QString()
                              << QStringList{"Set on 2"};
    QTest::newRow("set 6 off") << "Set" << QVariantList{6, false} << QString() << QString()
                               << QStringList{"Set off 6"};
    QTest::newRow("set bit 8") << "Set" << QVariantList{8, true} << invalid
                               << "bit: 8 is outside 0..7" << QStringList{};
    QTest::newRow("activate") << "Activate" << QVariantList{} << QString() << QString()
                              << QStringList{"Activate"};
}

void ControlServiceTest::actions() {
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, message);
    QFETCH(QStringList, log);

    ServiceFixture fixture;
    QVERIFY(fixture.service->Publish());
    const QDBusMessage reply = fixture.Call(method.toLatin1().constData(), arguments);
    if (error.isEmpty()) {
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    } else {
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), error);
        QCOMPARE(reply.errorMessage(), message);
    }
    QCOMPARE(fixture.program.log, log);
    QVERIFY(fixture.boundary.empty());
}

// ostreld offers the same interface, but has no window to bring forward: the
// caller (a second launch) hears so and goes on to start on its own.
void ControlServiceTest::activateWithoutAWindowIsNotSupported() {
    ServiceFixture fixture;
    fixture.program.hasWindow = false;
    QVERIFY(fixture.service->Publish());
    const QDBusMessage reply = fixture.Call("Activate", {});
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
    QVERIFY2(reply.errorMessage().endsWith(QStringLiteral(" has no window to bring to the front")),
             qPrintable(reply.errorMessage()));
    QCOMPARE(fixture.program.log, QStringList{"Activate"});
    QVERIFY(fixture.boundary.empty());
}

void ControlServiceTest::runtimeErrorRepliesThenReachesBoundary_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::newRow("click") << "Click" << QVariantList{1};
    QTest::newRow("press") << "Press" << QVariantList{2};
    QTest::newRow("release") << "Release" << QVariantList{2};
    QTest::newRow("pulse's press") << "Pulse" << QVariantList{2, 10};
    QTest::newRow("levels") << "GetLevels" << QVariantList{};
}

void ControlServiceTest::runtimeErrorRepliesThenReachesBoundary() {
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);

    ServiceFixture fixture;
    QVERIFY(fixture.service->Publish());
    fixture.program.failNext =
        RuntimeError(ErrorCode::DeviceIoError, "/dev/parport0: Input/output error");
    const QDBusMessage reply = fixture.Call(method.toLatin1().constData(), arguments);
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), QLatin1String(ostrel::control::kRuntimeErrorName));
    QCOMPARE(reply.errorMessage(), "57: Device I/O error: /dev/parport0: Input/output error");
    QCOMPARE(fixture.boundary, std::vector<int>{57});
    QCOMPARE(fixture.program.log.size(), 1);  // nothing after the failure (no Pulse release)
    QVERIFY(fixture.program.log.front().endsWith("failed"));
}

void ControlServiceTest::runtimeErrorReplyHasLeftWhenTheProgramEndsAtOnce() {
    // The boundary ends the program as soon as it has the error (ostreld at
    // once, the window after its box); the reply, which the bus connection's
    // own thread writes, must be out by then.
    for (int round = 0; round < 5; ++round) {
        QProcess probe;
        probe.start(QStringLiteral(ENDING_SERVICE_PROBE), QStringList());
        QVERIFY(probe.waitForReadyRead(10000));
        QCOMPARE(probe.readLine(), QByteArray("ready\n"));
        QDBusMessage call = QDBusMessage::createMethodCall(
            ostrel::control::BusNameFor(QStringLiteral("ending888")),
            QLatin1String(ostrel::control::kObjectPath), QLatin1String(ostrel::control::kInterface),
            QStringLiteral("Click"));
        call.setArguments({1});
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
        QCOMPARE(reply.errorName(), QLatin1String(ostrel::control::kRuntimeErrorName));
        QCOMPARE(reply.errorMessage(), "57: Device I/O error: the test made the port fail");
        QVERIFY(probe.waitForFinished(10000));
        QCOMPARE(probe.exitCode(), 1);
    }
}

void ControlServiceTest::callWhileEndingIsAnError() {
    ServiceFixture fixture;
    QVERIFY(fixture.service->Publish());
    fixture.ending = true;
    const QDBusMessage reply = fixture.Call("Click", {1});
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), QLatin1String(ostrel::control::kEndingErrorName));
    QVERIFY(fixture.program.log.isEmpty());
}

void ControlServiceTest::pulseHoldsThePressForItsTime() {
    ServiceFixture fixture;
    QVERIFY(fixture.service->Publish());
    QDBusMessage call = QDBusMessage::createMethodCall(
        fixture.service->busName(), QLatin1String(ostrel::control::kObjectPath),
        QLatin1String(ostrel::control::kInterface), QStringLiteral("Pulse"));
    call.setArguments({4, 300});
    QElapsedTimer clock;
    clock.start();
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    QTRY_COMPARE(fixture.program.log, QStringList{"Press 4"});
    QVERIFY(!pending.isFinished());
    QTRY_VERIFY_WITH_TIMEOUT(pending.isFinished(), 5000);
    QVERIFY(clock.elapsed() >= 300);
    QVERIFY(!pending.isError());
    QCOMPARE(fixture.program.log, (QStringList{"Press 4", "Release 4"}));
}

void ControlServiceTest::aSelectionIsAnsweredOnceItsGroupHasSettled_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("action");
    QTest::newRow("Click") << "Click" << QVariantList{5} << "Click 5";
    QTest::newRow("Set on, answered with the levels then")
        << "Set" << QVariantList{5, true} << "Set on 5";
}

void ControlServiceTest::aSelectionIsAnsweredOnceItsGroupHasSettled() {
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, action);
    ServiceFixture fixture;
    fixture.program.deadTime = std::chrono::milliseconds(300);
    fixture.program.levels = 0x20;
    QVERIFY(fixture.service->Publish());
    QDBusMessage call = QDBusMessage::createMethodCall(
        fixture.service->busName(), QLatin1String(ostrel::control::kObjectPath),
        QLatin1String(ostrel::control::kInterface), method);
    call.setArguments(arguments);
    QElapsedTimer clock;
    clock.start();
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    QTRY_COMPARE(fixture.program.log, QStringList{action});
    QVERIFY(!pending.isFinished());
    QTRY_VERIFY_WITH_TIMEOUT(pending.isFinished(), 5000);
    QVERIFY(clock.elapsed() >= 300);
    QVERIFY(!pending.isError());
    QCOMPARE(fixture.program.log, (QStringList{action, "Settled"}));
    if (method == QLatin1String("Set"))
        QCOMPARE(pending.reply().arguments(), QVariantList{QVariant::fromValue(uchar(0x20))});
}

void ControlServiceTest::pulseOwnTakesTheLinesOwnTime() {
    ServiceFixture fixture;
    fixture.program.pulse = std::chrono::milliseconds(250);
    QVERIFY(fixture.service->Publish());
    QDBusMessage call = QDBusMessage::createMethodCall(
        fixture.service->busName(), QLatin1String(ostrel::control::kObjectPath),
        QLatin1String(ostrel::control::kInterface), QStringLiteral("PulseOwn"));
    call.setArguments({6});
    QElapsedTimer clock;
    clock.start();
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    QTRY_VERIFY_WITH_TIMEOUT(pending.isFinished(), 5000);
    QVERIFY(clock.elapsed() >= 250);
    QVERIFY(!pending.isError());
    QCOMPARE(fixture.program.log, (QStringList{"Press 6", "Release 6"}));
    call.setArguments({8});
    QDBusPendingCall refused = QDBusConnection::sessionBus().asyncCall(call);
    QTRY_VERIFY_WITH_TIMEOUT(refused.isFinished(), 5000);
    QCOMPARE(refused.error().name(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
}

void ControlServiceTest::pulseReleaseFailureRepliesAfterTheTime() {
    ServiceFixture fixture;
    QVERIFY(fixture.service->Publish());
    QDBusMessage call = QDBusMessage::createMethodCall(
        fixture.service->busName(), QLatin1String(ostrel::control::kObjectPath),
        QLatin1String(ostrel::control::kInterface), QStringLiteral("Pulse"));
    call.setArguments({4, 50});
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    QTRY_COMPARE(fixture.program.log, QStringList{"Press 4"});
    fixture.program.failNext = RuntimeError(ErrorCode::DeviceIoError, "");
    QTRY_VERIFY(pending.isFinished());
    QVERIFY(pending.isError());
    QCOMPARE(pending.error().name(), QLatin1String(ostrel::control::kRuntimeErrorName));
    QCOMPARE(pending.error().message(), "57: Device I/O error");
    // The release is the program's, at its own boundary: the service does
    // not report the error a second time.
    QVERIFY(fixture.boundary.empty());
}

void ControlServiceTest::reads() {
    ServiceFixture fixture;
    fixture.program.levels = 0b1010'0101;
    fixture.program.states = {1, 0, 1, 0, 0, 1, 1, 0};
    fixture.program.modes = {BitMode::ModeNone,    BitMode::ModeToggle,  BitMode::ModeMomentary,
                             BitMode::ModeLatched, BitMode::ModeSwitch1, BitMode::ModeSwitch1,
                             BitMode::ModeSwitch4, BitMode(-1)};
    fixture.program.captions = {"A", "", "Pump", "Lamp", "Fan", "12345", "six", "sette"};
    QVERIFY(fixture.service->Publish());

    const QDBusMessage levels = fixture.Call("GetLevels");
    QCOMPARE(levels.arguments().value(0).toUInt(), 0b1010'0101u);
    QCOMPARE(fixture.program.log, QStringList{"ReadLevels"});
    QCOMPARE(fixture.Call("GetIndicators").arguments().value(0).toUInt(), 0b0110'0101u);
    QCOMPARE(qdbus_cast<QList<int>>(fixture.Call("GetModes").arguments().value(0)),
             (QList<int>{0, 1, 2, 3, 4, 4, 7, -1}));
    QCOMPARE(fixture.Call("GetCaptions").arguments().value(0).toStringList(),
             (QStringList{"A", "", "Pump", "Lamp", "Fan", "12345", "six", "sette"}));
    QCOMPARE(fixture.Call("GetPort").arguments().value(0).toString(), "simulated port 888");
    QCOMPARE(fixture.program.log, QStringList{"ReadLevels"});  // reads act on nothing
}

void ControlServiceTest::changedReachesWatchers() {
    ServiceFixture fixture;
    QVERIFY(fixture.service->Publish());
    ChangedSink sink;
    QVERIFY(QDBusConnection::sessionBus().connect(
        fixture.service->busName(), QLatin1String(ostrel::control::kObjectPath),
        QLatin1String(ostrel::control::kInterface), "Changed", &sink,
        SLOT(Changed(uchar, uchar, QString))));
    fixture.program.levels = 0x05;
    fixture.program.states = {1, 0, 1, 1, 0, 0, 0, 0};
    fixture.program.source = ostrel::ActionSource::Mouse;
    fixture.service->NotifyChanged();
    QTRY_COMPARE(sink.seen.size(), 1);
    QCOMPARE(sink.seen.front(), (QPair<uint, uint>{0x05, 0x0d}));
    QCOMPARE(sink.sources, QStringList{"mouse"});
    fixture.program.source = ostrel::ActionSource::Unknown;
    fixture.service->NotifyChanged();
    QTRY_COMPARE(sink.sources, (QStringList{"mouse", ""}));
    // One signal per change: a second signal for the same change would have
    // arrived with the first.
    QTest::qWait(50);
    QCOMPARE(sink.seen.size(), 2);
}

void ControlServiceTest::instanceParts_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("part");
    QTest::newRow("ppdev device") << "/dev/parport0"
                                  << "parport0";
    QTest::newRow("ppdev id") << "parport0"
                              << "parport0";
    QTest::newRow("simulated 888 id") << "simulated888"
                                      << "simulated888";
    QTest::newRow("simulated 632 id") << "simulated632"
                                      << "simulated632";
    QTest::newRow("relay board request") << "usbrelay:A1B2C"
                                         << "usbrelay_A1B2C";
    QTest::newRow("relay board id") << "usbrelay_QAAMZ"
                                    << "usbrelay_QAAMZ";
    QTest::newRow("FTDI board request") << "ftdi:A50285BI"
                                        << "ftdi_A50285BI";
    QTest::newRow("FTDI board id") << "ftdi_A50285BI"
                                   << "ftdi_A50285BI";
    QTest::newRow("hidraw device") << "/dev/hidraw3"
                                   << "hidraw3";
    QTest::newRow("GPIO chip id") << "gpiochip2"
                                  << "gpiochip2";
    QTest::newRow("GPIO chip request by node") << "gpio:/dev/gpiochip2"
                                               << "gpiochip2";
    QTest::newRow("GPIO chip request with lines") << "gpio:gpiochip12:GPIO17,4"
                                                  << "gpiochip12";
    QTest::newRow("GPIO chip request by label") << "gpio:cp2112_gpio"
                                                << "gpio_cp2112_gpio";
    QTest::newRow("odd characters collapse") << "usbrelay:a.b/c--d"
                                             << "usbrelay_a_b_c_d";
    QTest::newRow("leading digit") << "3relay"
                                   << "_3relay";
    QTest::newRow("empty") << ""
                           << "_";
    QTest::newRow("instance part itself") << "parport0"
                                          << "parport0";
}

void ControlServiceTest::instanceParts() {
    QFETCH(QString, port);
    QFETCH(QString, part);
    QCOMPARE(ostrel::control::InstancePart(port), part);
    const QString name = ostrel::control::BusNameFor(port);
    QCOMPARE(name, "org.ostrel.Ostrel." + part);
    QCOMPARE(ostrel::control::InstanceOf(name), part);
    QVERIFY(ostrel::control::InstanceMatches(part, port));
}

void ControlServiceTest::portRequestsFindTheirInstance_data() {
    QTest::addColumn<QString>("instance");  // of a running instance's bus name
    QTest::addColumn<QString>("request");   // ostrelctl --port
    QTest::addColumn<bool>("matches");
    QTest::newRow("simulated: any simulated port") << "simulated632"
                                                   << "simulated" << true;
    QTest::newRow("simulated: not a parallel port") << "parport0"
                                                    << "simulated" << false;
    QTest::newRow("simulated: not a name that only starts so") << "simulated_x"
                                                               << "simulated" << false;
    QTest::newRow("ppdev node") << "parport1"
                                << "/dev/parport1" << true;
    QTest::newRow("ppdev node: another number") << "parport1"
                                                << "/dev/parport10" << false;
    QTest::newRow("GPIO chip with lines") << "gpiochip2"
                                          << "gpio:gpiochip2:4,5" << true;
    QTest::newRow("GPIO chip: not one whose number starts the same")
        << "gpiochip20"
        << "gpio:/dev/gpiochip2" << false;
    QTest::newRow("relay board by serial") << "usbrelay_QAAMZ"
                                           << "usbrelay:QAAMZ" << true;
    QTest::newRow("relay board: another serial") << "usbrelay_QAAMZ"
                                                 << "usbrelay:QAAMY" << false;
    QTest::newRow("FTDI board: not a relay board of that serial") << "usbrelay_A5028"
                                                                  << "ftdi:A5028" << false;
}

void ControlServiceTest::portRequestsFindTheirInstance() {
    QFETCH(QString, instance);
    QFETCH(QString, request);
    QFETCH(bool, matches);
    QCOMPARE(ostrel::control::InstanceMatches(instance, request), matches);
}

void ControlServiceTest::secondInstanceOnTheSamePortDisturbsNothing() {
    ServiceFixture first;
    QVERIFY(first.service->Publish());
    ServiceFixture second;
    const CaughtStderr said;
    QVERIFY(!second.service->Publish());
    QVERIFY(second.service->busName().isEmpty());
    // It says that the holder is another Ostrel, and on which port.
    QTRY_VERIFY2(
        said.Text().contains(
            QStringLiteral(
                "the D-Bus name org.ostrel.Ostrel.simulated888 is held by another Ostrel, on "
                "simulated port 888 (process %1); running without the control interface")
                .arg(QCoreApplication::applicationPid())),
        qPrintable(said.Text()));
    QCOMPARE(first.service->busName(), "org.ostrel.Ostrel.simulated888");
    const QDBusReply<QString> owner =
        QDBusConnection::sessionBus().interface()->serviceOwner(first.service->busName());
    QCOMPARE(owner.value(), first.connection.baseService());
    QCOMPARE(first.Call("Click", {2}).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(first.program.log, QStringList{"Click 2"});
    QVERIFY(second.program.log.isEmpty());
}

void ControlServiceTest::aNameHeldByAnotherProgramSaysSo() {
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                          QStringLiteral("another program"));
    const auto letGo = qScopeGuard([&] { QDBusConnection::disconnectFromBus(other.name()); });
    QVERIFY(other.registerService(QStringLiteral("org.ostrel.Ostrel.simulated888")));
    ServiceFixture fixture;
    const CaughtStderr said;
    QVERIFY(!fixture.service->Publish());
    QTRY_VERIFY2(said.Text().contains(QStringLiteral(
                     "the D-Bus name org.ostrel.Ostrel.simulated888 is taken by another "
                     "program (process")),
                 qPrintable(said.Text()));
}

void ControlServiceTest::twoPortsTwoNames() {
    ServiceFixture first("simulated port 888", "simulated888");
    ServiceFixture second("simulated port 632", "simulated632");
    QVERIFY(first.service->Publish());
    QVERIFY(second.service->Publish());
    QCOMPARE(second.service->busName(), "org.ostrel.Ostrel.simulated632");
    QCOMPARE(second.Call("Click", {1}).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(second.program.log, QStringList{"Click 1"});
    QVERIFY(first.program.log.isEmpty());
}

void ControlServiceTest::nameFollowsAPortChange() {
    ServiceFixture fixture;
    QVERIFY(fixture.service->Publish());
    fixture.program.port = "simulated port 632";
    fixture.program.id = "simulated632";
    fixture.service->NotifyChanged();
    QCOMPARE(fixture.service->busName(), "org.ostrel.Ostrel.simulated632");
    auto* bus = QDBusConnection::sessionBus().interface();
    QVERIFY(!bus->isServiceRegistered("org.ostrel.Ostrel.simulated888").value());
    QVERIFY(bus->isServiceRegistered("org.ostrel.Ostrel.simulated632").value());
}

void ControlServiceTest::noBus() {
    FakeProgram program;
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/ostrel-test-bus"), QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    ostrel::ControlService service(
        program, [](const std::function<void()>&) { return true; }, none);
    QVERIFY(!service.Publish());
    service.NotifyChanged();  // harmless without a bus
    QVERIFY(service.busName().isEmpty());
}

void ControlServiceTest::introspectionMatchesTheCommittedXml() {
    ServiceFixture fixture;
    QVERIFY(fixture.service->Publish());
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(fixture.service->busName(),
                                       QLatin1String(ostrel::control::kObjectPath),
                                       "org.freedesktop.DBus.Introspectable", "Introspect"),
        QDBus::BlockWithGui);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QFile committed(OSTREL_SOURCE_DIR "/control/org.ostrel.Ostrel.Control.xml");
    QVERIFY(committed.open(QIODevice::ReadOnly));
    const QString live = reply.arguments().value(0).toString();
    QVERIFY(!InterfaceOutline(live, ostrel::control::kInterface).isEmpty());
    QCOMPARE(InterfaceOutline(live, ostrel::control::kInterface),
             InterfaceOutline(QString::fromUtf8(committed.readAll()), ostrel::control::kInterface));
}

}  // namespace ostrel::testing

QTEST_GUILESS_MAIN(ostrel::testing::ControlServiceTest)
#include "control_service_test.moc"
