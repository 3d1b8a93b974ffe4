// ostrelctl against control services on a fake program, on a private session
// bus (run under dbus-run-session): what each command asks of the program,
// what it prints and its exit status.

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cstdint>
#include <memory>

#include "base/runtime_error.h"
#include "ctl/ctl.h"
#include "tests/control/service_fixture.h"
#include "tests/support/qt/run_process.h"

namespace ostrel::testing {

namespace {

using Result = ProcessResult;

// Runs ostrelctl while the event loop serves the services in this process.
Result RunCtl(const QStringList& arguments) {
    ProcessOptions options;
    options.timeoutMs = 20000;
    return RunProcess(QStringLiteral(OSTRELCTL), arguments, options);
}

}  // namespace

class OstrelctlTest : public QObject {
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void get();
    void pulseWithoutATimeTakesTheLinesOwn();
    void getOneLine_data();
    void getOneLine();
    void controlCharactersAreEscaped();
    void runtimeError();
    void noInstance();
    void severalInstances();
    void watch();
    void durations_data();
    void durations();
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
    QTest::newRow("no such caption")
        << QStringList{"click", "x"} << 2 << QStringList{}
        << "no line is called 'x': give a bit number 0..7 or a caption; the captions are: 0 "
           "\"Lamp\", 1 \"lamp\", 2 \"Pump\", 3 \"Fan\", 4 (no caption)";
    QTest::newRow("a bit too large for any number")
        << QStringList{"click", "2147483648"} << 2 << QStringList{}
        << "bit: 2147483648 is outside 0..7";
    QTest::newRow("a time too large for any number")
        << QStringList{"pulse", "1", "99999999999"} << 2 << QStringList{}
        << "milliseconds: 99999999999 is outside 0..2147483647";
    QTest::newRow("missing bit") << QStringList{"click"} << 2 << QStringList{} << "click takes";
    QTest::newRow("pulse without a time: the line's own")
        << QStringList{"pulse", "1"} << 0 << QStringList{"Press 1", "Release 1"} << "";
    QTest::newRow("pulse with too many words")
        << QStringList{"pulse", "1", "20", "30"} << 2 << QStringList{}
        << "pulse takes a line and maybe a time";
    // Lines by caption: exactly, else ignoring case; two alike are refused.
    QTest::newRow("caption") << QStringList{"click", "Pump"} << 0 << QStringList{"Click 2"} << "";
    QTest::newRow("caption exactly before ignoring case")
        << QStringList{"press", "lamp"} << 0 << QStringList{"Press 1"} << "";
    QTest::newRow("caption ignoring case")
        << QStringList{"click", "FAN"} << 0 << QStringList{"Click 3"} << "";
    QTest::newRow("caption of two bits")
        << QStringList{"click", "LAMP"} << 2 << QStringList{}
        << "'LAMP' is the caption of bits 0 and 1: give the bit number instead; the captions "
           "are: 0 \"Lamp\"";
    // Times with units.
    QTest::newRow("pulse in seconds")
        << QStringList{"pulse", "fan", "0.05s"} << 0 << QStringList{"Press 3", "Release 3"} << "";
    QTest::newRow("pulse in milliseconds")
        << QStringList{"pulse", "1", "30ms"} << 0 << QStringList{"Press 1", "Release 1"} << "";
    QTest::newRow("not a time") << QStringList{"pulse", "1", "5min"} << 2 << QStringList{}
                                << "'5min' is not a time: give 250ms, 1.5s, or milliseconds";
    // set: the program decides; its refusal names the mode.
    QTest::newRow("set on") << QStringList{"set", "Pump", "on"} << 0 << QStringList{"Set on 2"}
                            << "";
    QTest::newRow("set off") << QStringList{"set", "7", "OFF"} << 0 << QStringList{"Set off 7"}
                             << "";
    // Refused before anything is set (the fake program would log the Set).
    QTest::newRow("set refused") << QStringList{"set", "4", "on"} << 2 << QStringList{}
                                 << "bit 4 has mode 3 (latched), which has no state to set";
    QTest::newRow("set several lines in order in one call")
        << QStringList{"set", "Pump=on", "7=off", "FAN=ON"} << 0
        << QStringList{"Set on 2", "Set off 7", "Set on 3"} << "";
    QTest::newRow("set several: one refused sets none")
        << QStringList{"set", "1=on", "4=on"} << 2 << QStringList{}
        << "bit 4 has mode 3 (latched), which has no state to set";
    QTest::newRow("set several: a bit out of range sets none")
        << QStringList{"set", "1=on", "9=off"} << 2 << QStringList{} << "bit: 9 is outside 0..7";
    QTest::newRow("set one line as LINE=STATE")
        << QStringList{"set", "lamp=off"} << 0 << QStringList{"Set off 1"} << "";
    QTest::newRow("set a pair without a line")
        << QStringList{"set", "=on"} << 2 << QStringList{} << "'=on' names no line";
    QTest::newRow("set a pair to no state") << QStringList{"set", "1=high"} << 2 << QStringList{}
                                            << "'high' is not a state: give on or off";
    QTest::newRow("set mixing the two forms")
        << QStringList{"set", "1", "on", "2=off"} << 2 << QStringList{}
        << "set takes a line and a state (on or off), or LINE=on|off";
    QTest::newRow("reload") << QStringList{"reload"} << 0 << QStringList{"Reload"} << "";
    QTest::newRow("reload takes nothing")
        << QStringList{"reload", "now"} << 2 << QStringList{} << "reload takes no argument";
    // A time with a sign in front is no time (and no crash).
    QTest::newRow("time with a plus sign")
        << QStringList{"pulse", "1", "+50"} << 2 << QStringList{}
        << "'+50' is not a time: give 250ms, 1.5s, or milliseconds";
    QTest::newRow("zero time with a plus sign")
        << QStringList{"pulse", "1", "+0"} << 2 << QStringList{}
        << "'+0' is not a time: give 250ms, 1.5s, or milliseconds";
    QTest::newRow("--port given twice")
        << QStringList{"--port", "simulated", "--port=parport0", "get"} << 2 << QStringList{}
        << "--port is given more than once";
    QTest::newRow("set without a state") << QStringList{"set", "1"} << 2 << QStringList{}
                                         << "set takes a line and a state (on or off)";
    QTest::newRow("set to no state") << QStringList{"set", "1", "high"} << 2 << QStringList{}
                                     << "'high' is not a state: give on or off";
    // The command line's rules, shared with ostrel.
    QTest::newRow("unknown short option")
        << QStringList{"-p", "get"} << 2 << QStringList{} << "ostrelctl: unknown option -p\n";
    QTest::newRow("-- ends the options")
        << QStringList{"--", "--port"} << 2 << QStringList{} << "unknown command --port";
    QTest::newRow("empty --port=") << QStringList{"--port=", "get"} << 2 << QStringList{}
                                   << "--port needs a value; it is empty";
    QTest::newRow("-v") << QStringList{"-v"} << 0 << QStringList{} << "ostrelctl 1.1\n";
    QTest::newRow("ports") << QStringList{"ports"} << 0 << QStringList{}
                           << "simulated\tsimulated port, data registers ";
    QTest::newRow("ports takes nothing")
        << QStringList{"ports", "all"} << 2 << QStringList{} << "ports takes no argument";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << QStringList{} << "-h, --help";
    QTest::newRow("extra word") << QStringList{"get", "1", "2"} << 2 << QStringList{}
                                << "get takes at most a line";
    QTest::newRow("--help lists every command")
        << QStringList{"--help"} << 0 << QStringList{}
        << "  reload              reread the settings file and start the outputs again\n";
    QTest::newRow("no command") << QStringList{} << 2 << QStringList{} << "no command";
    QTest::newRow("unknown command")
        << QStringList{"toggle", "1"} << 2 << QStringList{} << "unknown command toggle";
    QTest::newRow("unknown option")
        << QStringList{"--bit", "1"} << 2 << QStringList{} << "unknown option --bit";
    QTest::newRow("--port without a value")
        << QStringList{"click", "1", "--port"} << 2 << QStringList{} << "--port needs a value";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << QStringList{} << "Usage: ostrelctl";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QStringList{} << "ostrelctl 1.1";
}

void OstrelctlTest::commands() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, log);
    QFETCH(QString, said);

    ServiceFixture fixture;
    fixture.program.captions = {"Lamp", "lamp", "Pump", "Fan", "", "", "", ""};
    fixture.program.modes = {BitMode::ModeToggle,  BitMode::ModeToggle,  BitMode::ModeMomentary,
                             BitMode::ModeToggle,  BitMode::ModeLatched, BitMode::ModeNone,
                             BitMode::ModeSwitch1, BitMode::ModeToggle};
    if (QTest::currentDataTag() == QLatin1String("set refused"))
        fixture.program.setAnswer = ostrel::SetAnswer::ModeHasNoState;
    QVERIFY(fixture.service->Publish());
    const Result result = RunCtl(arguments);
    QCOMPARE(result.status, status);
    QCOMPARE(fixture.program.log, log);
    QVERIFY2((result.out + result.err).contains(said), qPrintable(result.out + result.err));
    QVERIFY(fixture.boundary.empty());
}

// Asked with no time, the program pulses for the line's own: the client
// waits for it and the time is the program's.
void OstrelctlTest::pulseWithoutATimeTakesTheLinesOwn() {
    ServiceFixture fixture;
    fixture.program.pulse = std::chrono::milliseconds(300);
    QVERIFY(fixture.service->Publish());
    QElapsedTimer clock;
    clock.start();
    const Result result = RunCtl({"pulse", "4"});
    QCOMPARE(result.status, 0);
    QVERIFY(clock.elapsed() >= 300);
    QCOMPARE(fixture.program.log, (QStringList{"Press 4", "Release 4"}));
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

void OstrelctlTest::getOneLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::newRow("a high line by number") << QStringList{"get", "0"} << 0 << "1\n";
    QTest::newRow("a low line by number") << QStringList{"get", "1"} << 0 << "0\n";
    QTest::newRow("a line by caption") << QStringList{"get", "pump"} << 0 << "1\n";
    QTest::newRow("bit 7, which has no button") << QStringList{"get", "7"} << 0 << "1\n";
    QTest::newRow("a bit out of range prints nothing") << QStringList{"get", "8"} << 2 << "";
    QTest::newRow("no such caption prints nothing") << QStringList{"get", "x"} << 2 << "";
}

void OstrelctlTest::getOneLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    ServiceFixture fixture;
    fixture.program.levels = 0b1000'0101;
    fixture.program.captions = {"A", "", "Pump", "", "", "", "", ""};
    QVERIFY(fixture.service->Publish());
    const Result result = RunCtl(arguments);
    QCOMPARE(result.status, status);
    QCOMPARE(result.out, out);
}

void OstrelctlTest::controlCharactersAreEscaped() {
    // A caption or a runtime directory may hold anything; none of it reaches
    // the terminal as a control (here: clear the screen, red text).
    ServiceFixture fixture;
    fixture.program.captions = {"\x1b[2JLamp", "Pu\x07mp", "", "", "", "", "", ""};
    QVERIFY(fixture.service->Publish());
    const Result refused = RunCtl({"click", "x"});
    QCOMPARE(refused.status, 2);
    QVERIFY2(refused.err.contains("the captions are: 0 \"\\x1b[2JLamp\", 1 \"Pu\\x07mp\""),
             qPrintable(refused.err));
    QVERIFY(!refused.err.contains(QChar(0x1b)) && !refused.err.contains(QChar(0x07)));

    const Result got = RunCtl({"get"});
    QCOMPARE(got.status, 0);
    QVERIFY2(got.out.startsWith("0\t\\x1b[2JLamp\t"), qPrintable(got.out));

    ostrel::testing::ProcessOptions options;
    options.environment = [](QProcessEnvironment& environment) {
        environment.insert("XDG_RUNTIME_DIR", "/nonexistent/\x1b[31mred");
    };
    const Result ports = ostrel::testing::RunProcess(QStringLiteral(OSTRELCTL), {"ports"}, options);
    QCOMPARE(ports.status, 0);
    QVERIFY2(ports.out.contains("/nonexistent/\\x1b[31mred/ostrel/"), qPrintable(ports.out));
    QVERIFY(!ports.out.contains(QChar(0x1b)));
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
    // Each line: the time it came (ISO 8601, to the millisecond, with the
    // offset from UTC), the levels, the indicators and, when known, the cause.
    const QString stamp = QStringLiteral(
        "(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d)) ");
    const QRegularExpression toggling(QRegularExpression::anchoredPattern(
        stamp + QStringLiteral("levels 0000000[01] indicators 00000000")));
    const QRegularExpressionMatch firstLine = toggling.match(out.section('\n', 0, 0));
    QVERIFY2(firstLine.hasMatch(), qPrintable(out));
    const QDateTime when = QDateTime::fromString(firstLine.captured(1), Qt::ISODateWithMs);
    QVERIFY(when.isValid());
    QVERIFY(qAbs(when.secsTo(QDateTime::currentDateTime())) < 60);
    // Changed again with the same state (a press on a toggle bit) prints
    // nothing; the next change prints one line, with its cause.
    fixture.service->NotifyChanged();
    fixture.service->NotifyChanged();
    fixture.program.levels = 0x84;
    fixture.program.states = {0, 0, 1, 1, 0, 0, 0, 0};
    fixture.program.source = ostrel::ActionSource::Keyboard;
    fixture.service->NotifyChanged();
    fixture.service->NotifyChanged();
    const QRegularExpression next(QRegularExpression::anchoredPattern(
        stamp + QStringLiteral("levels 10000100 indicators 00001100 keyboard")));
    QTRY_VERIFY2((out += process.readAllStandardOutput(),
                  out.endsWith('\n') && next.match(out.chopped(1).section('\n', -1)).hasMatch()),
                 qPrintable(out));
    // Before it, one line per change of the toggling, never the same twice.
    QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = line.section(u' ', 1);  // without the time
    for (qsizetype i = 1; i < lines.size(); ++i)
        QVERIFY2(lines[i] != lines[i - 1], qPrintable(out));
    QTest::qWait(200);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());

    // The watched instance ends: the watch ends with status 3.
    fixture.service.reset();
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000));
    QCOMPARE(process.exitCode(), 3);
}

void OstrelctlTest::durations_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("milliseconds");  // -1: no time
    const auto row = [](const char* text, qint64 ms) { QTest::newRow(text) << text << ms; };
    row("250", 250);
    row("250ms", 250);
    row("1.5s", 1500);
    row("2s", 2000);
    row(".25s", 250);
    row("0", 0);
    row("0.4ms", 0);
    row("0.6ms", 1);
    row("1.s", 1000);
    row("-5", -5);  // the program refuses a negative time, naming it
    row("2147483647", 2147483647);
    row("2147483.648s", -1);
    row("5min", -1);
    row("1.5 s", -1);
    row("s", -1);
    row("ms", -1);
    row("1e3", -1);
    row("", -1);
    row("1,5s", -1);
}

void OstrelctlTest::durations() {
    QFETCH(QString, text);
    QFETCH(qint64, milliseconds);
    const std::optional<std::int64_t> parsed = ostrel::ctl::ParseDuration(text.toStdString());
    QCOMPARE(parsed.value_or(-1), milliseconds);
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

}  // namespace ostrel::testing

QTEST_GUILESS_MAIN(ostrel::testing::OstrelctlTest)
#include "ostrelctl_test.moc"
