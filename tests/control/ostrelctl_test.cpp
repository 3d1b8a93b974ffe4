// ostrelctl against control services on a fake program, on a private session
// bus (run under dbus-run-session): what each command asks of the program,
// what it prints and its exit status.

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "base/runtime_error.h"
#include "tests/control/service_fixture.h"
#include "tests/support/qt/run_process.h"

using ostrel::BitMode;
using ostrel::test::ServiceFixture;

namespace {

using Result = ostrel::testing::ProcessResult;

// Runs ostrelctl while the event loop serves the services in this process.
Result RunCtl(const QStringList& arguments) {
    ostrel::testing::ProcessOptions options;
    options.timeoutMs = 20000;
    return ostrel::testing::RunProcess(QStringLiteral(OSTRELCTL), arguments, options);
}

}  // namespace

class OstrelctlTest : public QObject {
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void get();
    void runtimeError();
    void noInstance();
    void severalInstances();
    void watch();
    void endingMidCall();
};

void OstrelctlTest::commands_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("said");  // a part of standard output or error

    QTest::newRow("click") << QStringList{"click", "3"} << 0 << QStringList{"Click 3"} << "";
    QTest::newRow("press") << QStringList{"press", "2"} << 0 << QStringList{"Press 2"} << "";
    QTest::newRow("release") << QStringList{"release", "2"} << 0 << QStringList{"Release 2"} << "";
    QTest::newRow("pulse") << QStringList{"pulse", "2", "20"} << 0
                           << QStringList{"Press 2", "Release 2"} << "";
    QTest::newRow("bit 7") << QStringList{"click", "7"} << 0 << QStringList{"Click 7"} << "";
    QTest::newRow("--port by device name")
        << QStringList{"--port", "simulated", "click", "1"} << 0 << QStringList{"Click 1"} << "";
    QTest::newRow("--port=instance")
        << QStringList{"--port=simulated888", "click", "1"} << 0 << QStringList{"Click 1"} << "";
    QTest::newRow("bit 8") << QStringList{"click", "8"} << 2 << QStringList{}
                           << "bit: 8 is outside 0..7";
    QTest::newRow("bit -1") << QStringList{"press", "-1"} << 2 << QStringList{}
                            << "bit: -1 is outside 0..7";
    QTest::newRow("negative time")
        << QStringList{"pulse", "1", "-5"} << 2 << QStringList{} << "milliseconds: -5 is negative";
    QTest::newRow("not a number") << QStringList{"click", "x"} << 2 << QStringList{}
                                  << "'x' is not a number";
    QTest::newRow("a bit too large for any number")
        << QStringList{"click", "2147483648"} << 2 << QStringList{}
        << "bit: 2147483648 is outside 0..7";
    QTest::newRow("a time too large for any number")
        << QStringList{"pulse", "1", "99999999999"} << 2 << QStringList{}
        << "milliseconds: 99999999999 is outside 0..2147483647";
    QTest::newRow("missing bit") << QStringList{"click"} << 2 << QStringList{} << "click takes";
    QTest::newRow("missing time") << QStringList{"pulse", "1"} << 2 << QStringList{}
                                  << "pulse takes";
    QTest::newRow("extra word") << QStringList{"get", "1"} << 2 << QStringList{} << "get takes";
    QTest::newRow("no command") << QStringList{} << 2 << QStringList{} << "no command";
    QTest::newRow("unknown command")
        << QStringList{"toggle", "1"} << 2 << QStringList{} << "unknown command toggle";
    QTest::newRow("unknown option")
        << QStringList{"--bit", "1"} << 2 << QStringList{} << "unknown option --bit";
    QTest::newRow("--port without a value")
        << QStringList{"click", "1", "--port"} << 2 << QStringList{} << "--port needs";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << QStringList{} << "Usage: ostrelctl";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QStringList{} << "ostrelctl 1.0";
}

void OstrelctlTest::commands() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, log);
    QFETCH(QString, said);

    ServiceFixture fixture;
    QVERIFY(fixture.service->Publish());
    const Result result = RunCtl(arguments);
    QCOMPARE(result.status, status);
    QCOMPARE(fixture.program.log, log);
    QVERIFY2((result.out + result.err).contains(said), qPrintable(result.out + result.err));
    QVERIFY(fixture.boundary.empty());
}

void OstrelctlTest::get() {
    ServiceFixture fixture;
    fixture.program.levels = 0b1000'0101;
    fixture.program.modes = {BitMode::ModeNone,    BitMode::ModeToggle,  BitMode::ModeMomentary,
                             BitMode::ModeLatched, BitMode::ModeSwitch1, BitMode::ModeSwitch1,
                             BitMode::ModeSwitch2, BitMode::ModeSwitch2};
    // A tab, a line feed (both legal in the file) and a backslash are escaped,
    // so that every bit stays one line of four fields.
    fixture.program.captions = {"A", "", "Pu\tmp", "La\nmp", "F\\n", "two w", "six", "seven"};
    QVERIFY(fixture.service->Publish());
    const Result result = RunCtl({"get"});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, QStringLiteral("0\tA\t0\t1\n"
                                        "1\t\t1\t0\n"
                                        "2\tPu\\tmp\t2\t1\n"
                                        "3\tLa\\nmp\t3\t0\n"
                                        "4\tF\\\\n\t4\t0\n"
                                        "5\ttwo w\t4\t0\n"
                                        "6\tsix\t5\t0\n"
                                        "7\tseven\t5\t1\n"));
}

void OstrelctlTest::runtimeError() {
    ServiceFixture fixture;
    QVERIFY(fixture.service->Publish());
    fixture.program.failNext =
        ostrel::RuntimeError(ostrel::ErrorCode::DeviceUnavailable, "/dev/parport0 is held by lp");
    const Result result = RunCtl({"click", "1"});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.err,
             "ostrelctl: run-time error 68: Device unavailable: /dev/parport0 is held by lp\n");
    QCOMPARE(fixture.boundary, std::vector<int>{68});
}

void OstrelctlTest::noInstance() {
    {
        const Result result = RunCtl({"click", "1"});
        QCOMPARE(result.status, 3);
        QCOMPARE(result.err, "ostrelctl: no Ostrel is running\n");
    }
    ServiceFixture fixture;
    QVERIFY(fixture.service->Publish());
    const Result result = RunCtl({"--port", "/dev/parport0", "get"});
    QCOMPARE(result.status, 3);
    QCOMPARE(result.err, "ostrelctl: no Ostrel is running on port /dev/parport0\n");
    QVERIFY(fixture.program.log.isEmpty());

    // Without any session bus.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ostrel-test-bus");
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(OSTRELCTL), {"get"});
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 3);
}

void OstrelctlTest::severalInstances() {
    ServiceFixture first("simulated port 888", "simulated888");
    ServiceFixture second("/dev/parport1", "parport1");
    QVERIFY(first.service->Publish());
    QVERIFY(second.service->Publish());

    const Result listed = RunCtl({"click", "1"});
    QCOMPARE(listed.status, 2);
    QVERIFY2(listed.err.contains("2 Ostrel instances are running"), qPrintable(listed.err));
    QVERIFY(listed.err.contains(QRegularExpression("--port parport1 +/dev/parport1\n")));
    QVERIFY(listed.err.contains(QRegularExpression("--port simulated888 +simulated port 888\n")));
    QVERIFY(first.program.log.isEmpty() && second.program.log.isEmpty());

    QCOMPARE(RunCtl({"--port", "/dev/parport1", "click", "1"}).status, 0);
    QCOMPARE(RunCtl({"--port", "simulated", "click", "2"}).status, 0);
    QCOMPARE(second.program.log, QStringList{"Click 1"});
    QCOMPARE(first.program.log, QStringList{"Click 2"});
}

void OstrelctlTest::watch() {
    ServiceFixture fixture;
    QVERIFY(fixture.service->Publish());
    QProcess process;
    process.start(QStringLiteral(OSTRELCTL), {"watch"});
    QVERIFY(process.waitForStarted());
    // Changes, each unlike the one before, until the watch is seen to be
    // subscribed and to have taken its starting state.
    QString out;
    QTRY_VERIFY_WITH_TIMEOUT((fixture.program.levels ^= 0x01, fixture.service->NotifyChanged(),
                              out += process.readAllStandardOutput(), out.contains("\n")),
                             10000);
    // Changed again with the same state (a press on a toggle bit) prints
    // nothing; the next change prints one line.
    fixture.service->NotifyChanged();
    fixture.service->NotifyChanged();
    fixture.program.levels = 0x84;
    fixture.program.states = {0, 0, 1, 1, 0, 0, 0, 0};
    fixture.service->NotifyChanged();
    fixture.service->NotifyChanged();
    const QString next = QStringLiteral("levels 10000100 indicators 00001100\n");
    QTRY_VERIFY2((out += process.readAllStandardOutput(), out.endsWith(next)), qPrintable(out));
    // Before it, one line per change of the toggling, never the same twice.
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i)
        QVERIFY2(lines[i] != lines[i - 1], qPrintable(out));
    QTest::qWait(200);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());

    // The watched instance ends: the watch ends with status 3.
    fixture.service.reset();
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000));
    QCOMPARE(process.exitCode(), 3);
}

// Ostrel ends while a pulse is under way: no Ostrel answers, status 3.
void OstrelctlTest::endingMidCall() {
    auto fixture = std::make_unique<ServiceFixture>();
    QVERIFY(fixture->service->Publish());
    QProcess process;
    process.start(QStringLiteral(OSTRELCTL), {"pulse", "1", "10000"});
    QVERIFY(process.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(fixture->program.log, QStringList{"Press 1"}, 10000);
    fixture.reset();  // its connection to the bus closes, the reply never sent
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000));
    QCOMPARE(process.exitCode(), 3);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()),
             QStringLiteral("ostrelctl: Ostrel ended before it answered\n"));
}

QTEST_GUILESS_MAIN(OstrelctlTest)
#include "ostrelctl_test.moc"
