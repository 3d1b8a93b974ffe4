// The command line: what each form asks for, the refusals with their one-line
// reasons, and what is printed where with which exit status; then the built
// program itself, which must answer without any display.

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "ports/ftdi/ftdi_boards.h"
#include "ports/port_request.h"
#include "tests/support/qt/run_process.h"

namespace ostrel::testing {

using Action = CommandLine::Action;

}  // namespace ostrel::testing

Q_DECLARE_METATYPE(ostrel::testing::Action)

namespace ostrel::testing {

namespace {

struct Printed {
    std::optional<int> status;
    QString out;
    QString err;
};

QString ReadAll(std::FILE* file) {
    std::rewind(file);
    QByteArray bytes;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, static_cast<qsizetype>(n));
    return QString::fromLocal8Bit(bytes);
}

// The arguments as argv would hold them, in UTF-8.
std::vector<std::string> Bytes(const QStringList& arguments) {
    std::vector<std::string> bytes;
    for (const QString& argument : arguments)
        bytes.push_back(argument.toStdString());
    return bytes;
}

Printed Answer(const QStringList& arguments) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);
    Printed printed;
    printed.status =
        ostrel::AnswerCommandLine(ostrel::ParseCommandLine(Bytes(arguments)), out.get(), err.get());
    printed.out = ReadAll(out.get());
    printed.err = ReadAll(err.get());
    return printed;
}

// The built program with no display of any kind.
ProcessResult RunProgram(const QStringList& arguments) {
    ProcessOptions options;
    options.environment = [](QProcessEnvironment& env) {
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
            env.remove(QString::fromLatin1(name));
    };
    return RunProcess(QStringLiteral(OSTREL_PROGRAM), arguments, options);
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void accepted_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("port");
        const auto row = [](const char* name, QStringList args, Action action,
                            const char* settings = "", const char* port = "") {
            QTest::newRow(name) << args << action << QString::fromUtf8(settings)
                                << QString::fromUtf8(port);
        };
        row("nothing", {}, Action::Run);
        row("settings", {"--settings", "/tmp/a b.cfg"}, Action::Run, "/tmp/a b.cfg");
        row("settings=", {"--settings=rel/x.cfg"}, Action::Run, "rel/x.cfg");
        row("settings, one dash", {"-settings", "x.cfg"}, Action::Run, "x.cfg");
        row("port simulated", {"--port", "simulated"}, Action::Run, "", "simulated");
        row("port device", {"--port=/dev/parport1"}, Action::Run, "", "/dev/parport1");
        row("an FTDI board", {"--port", "ftdi:A50285BI"}, Action::Run, "", "ftdi:A50285BI");
        row("the FTDI devices", {"--port", "ftdi:list"}, Action::ListFtdi, "", "ftdi:list");
        row("both", {"--port", "simulated", "--settings", "s.cfg"}, Action::Run, "s.cfg",
            "simulated");
        row("Qt's options are left to Qt",
            {"-platform", "offscreen", "-style", "Fusion", "-reverse", "--settings", "s.cfg"},
            Action::Run, "s.cfg");
        row("--help", {"--help"}, Action::ShowHelp);
        row("-h", {"-h"}, Action::ShowHelp);
        row("--version", {"--version"}, Action::ShowVersion);
        row("-v", {"-v"}, Action::ShowVersion);
        row("help wins over the rest", {"--settings", "s.cfg", "--help", "--version"},
            Action::ShowHelp);
        row("list the ports", {"--list-ports"}, Action::ListPorts);
    }
    void accepted() {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QString, settings);
        QFETCH(QString, port);
        arguments.prepend(QStringLiteral("ostrel"));
        const CommandLine parsed = ostrel::ParseCommandLine(Bytes(arguments));
        QCOMPARE(parsed.reason, QString());
        QCOMPARE(parsed.action, action);
        QCOMPARE(QString::fromStdString(parsed.settingsPath), settings);
        QCOMPARE(QString::fromStdString(ostrel::PortRequestText(parsed.port)), port);
    }

    void aProgramWithoutListPortsParsesWithoutAWarning() {
        // ostreld offers no --list-ports: asking the parser for an option it
        // was never given prints Qt's warning on every start.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        const ostrel::ProgramText service{QStringLiteral("ostreld"), QStringLiteral("A service."),
                                          false};
        const CommandLine parsed =
            ostrel::ParseCommandLine(Bytes({QStringLiteral("ostreld"), QStringLiteral("--port"),
                                            QStringLiteral("simulated")}),
                                     service);
        QCOMPARE(parsed.reason, QString());
        QCOMPARE(parsed.action, Action::Run);
    }

    void mqttConfiguration() {
        const CommandLine given = ostrel::ParseCommandLine({"ostrel", "--mqtt", "/etc/m q.conf"});
        QCOMPARE(given.action, Action::Run);
        QCOMPARE(given.mqttPath, std::string("/etc/m q.conf"));
        QCOMPARE(ostrel::ParseCommandLine({"ostrel"}).mqttPath, std::string());
    }

    void refused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        const auto row = [](const char* name, QStringList args, const char* reason) {
            QTest::newRow(name) << args << QString::fromUtf8(reason);
        };
        row("unknown option", {"--bogus"}, "unknown option --bogus");
        row("unknown short option", {"-p"}, "unknown option -p");
        row("unknown option with a value", {"--bogus=1"}, "unknown option --bogus");
        row("unknown option beside --help", {"--help", "--bogus"}, "unknown option --bogus");
        row("settings without a value", {"--settings"}, "Missing value after '--settings'.");
        row("settings empty", {"--settings", ""}, "--settings needs a file name.");
        row("port empty", {"--port", ""},
            "--port needs a device; leave the option out to let the program choose.");
        row("port= empty", {"--port="},
            "--port needs a device; leave the option out to let the program choose.");
        row("settings twice", {"--settings", "a", "--settings", "b"},
            "--settings is given more than once.");
        row("port twice", {"--port", "simulated", "--port", "simulated"},
            "--port is given more than once.");
        row("an option after --", {"--", "--help"},
            "Unexpected argument '--help': the program takes no file names; give the "
            "settings with --settings FILE.");
        row("mqtt empty", {"--mqtt", ""}, "--mqtt needs a file name.");
        row("mqtt twice", {"--mqtt", "a.conf", "--mqtt=b.conf"}, "--mqtt is given more than once.");
        row("mqtt without a value", {"--mqtt"}, "Missing value after '--mqtt'.");
        // The reasons for a port come from the port request's parser.
        const auto portRow = [&row](const char* name, const char* port) {
            const std::string reason = "--port: " + ostrel::ParsePortRequest(port).reason;
            row(name, {"--port", port}, reason.c_str());
        };
        portRow("port of another kind", "/dev/lp0");
        portRow("port without a number", "/dev/parport");
        row("a file name", {"ostrel.cfg"},
            "Unexpected argument 'ostrel.cfg': the program takes no file names; give the "
            "settings with --settings FILE.");
    }
    void refused() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        arguments.prepend(QStringLiteral("ostrel"));
        const CommandLine parsed = ostrel::ParseCommandLine(Bytes(arguments));
        QCOMPARE(parsed.action, Action::Refuse);
        QCOMPARE(parsed.reason, reason);
        QVERIFY(!parsed.reason.contains(QLatin1Char('\n')));
    }

    // A file name is bytes: one that is no UTF-8 reaches the system as given.
    void fileNamesKeepTheirBytes() {
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"ostrel", "--settings", "/tmp/\xff.cfg"},
              std::vector<std::string>{"ostrel", "--settings=/tmp/\xff.cfg"},
              std::vector<std::string>{"ostrel", "-settings", "/tmp/\xff.cfg"}}) {
            const CommandLine parsed = ostrel::ParseCommandLine(arguments);
            QCOMPARE(parsed.action, Action::Run);
            QCOMPARE(parsed.settingsPath, std::string("/tmp/\xff.cfg"));
        }
        const CommandLine utf8 =
            ostrel::ParseCommandLine({"ostrel", "--settings", "/tmp/caf\xc3\xa9.cfg"});
        QCOMPARE(utf8.settingsPath, std::string("/tmp/caf\xc3\xa9.cfg"));
        // A message shows the argument as the terminal would.
        const CommandLine refused = ostrel::ParseCommandLine({"ostrel", "caf\xc3\xa9.cfg"});
        QVERIFY2(refused.reason.startsWith(QStringLiteral("Unexpected argument 'caf\u00e9.cfg'")),
                 qPrintable(refused.reason));
    }

    void answers() {
        const Printed version = Answer({"ostrel", "--version"});
        QCOMPARE(version.status, std::optional<int>(0));
        QCOMPARE(version.out, QStringLiteral("ostrel " PROJECT_VERSION "\n"));
        QCOMPARE(version.err, QString());

        const Printed help = Answer({"ostrel", "--help"});
        QCOMPARE(help.status, std::optional<int>(0));
        QVERIFY2(help.out.startsWith(QStringLiteral("Usage: ostrel [options]\n")),
                 qPrintable(help.out));
        for (const char* text : {"--settings <FILE>", "--port <DEVICE>", "--version", "--help",
                                 "~/.config/ostrel/ostrel.cfg", "copied", "Exit status"}) {
            QVERIFY2(help.out.contains(QString::fromLatin1(text)), text);
        }
        // The whole rule of the automatic port choice, relay boards included.
        const QString oneLine = help.out.simplified();
        for (const char* text : {"the parallel port serving the settings' address",
                                 "without parallel ports, the connected relay boards in order of "
                                 "serial",
                                 "without relay boards either, the USB GPIO bridges in order of "
                                 "chip",
                                 "else the simulated port"}) {
            QVERIFY2(oneLine.contains(QString::fromLatin1(text)), text);
        }
        QVERIFY2(!help.out.contains(QStringLiteral("-platform")), "Qt's options stay hidden");
        QCOMPARE(help.err, QString());

        const Printed bad = Answer({"ostrel", "--bogus"});
        QCOMPARE(bad.status, std::optional<int>(ostrel::kBadCommandLineStatus));
        QCOMPARE(bad.out, QString());
        const QStringList lines = bad.err.split(QLatin1Char('\n'));
        QVERIFY2(lines.size() > 4, qPrintable(bad.err));
        QCOMPARE(lines[0], QStringLiteral("ostrel: unknown option --bogus"));
        QCOMPARE(lines[1], QStringLiteral("Usage: ostrel [options]"));
        QVERIFY(bad.err.contains(QStringLiteral("--settings <FILE>")));

        // The devices as the listing finds them on this machine, opening none.
        const Printed ftdi = Answer({"ostrel", "--port", "ftdi:list"});
        QCOMPARE(ftdi.status, std::optional<int>(0));
        QCOMPARE(ftdi.out,
                 QString::fromStdString(ostrel::FtdiDeviceLines(ostrel::ListFtdiDevices())));
        QCOMPARE(ftdi.err, QString());

        const Printed run = Answer({"ostrel", "--settings", "s.cfg"});
        QCOMPARE(run.status, std::optional<int>());
        QCOMPARE(run.out + run.err, QString());
    }

    // Without a display the program says so in one line and ends with 1: no
    // abort, no core, none of Qt's own text.
    void theProgramSaysThereIsNoDisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform");
        QTest::newRow("no DISPLAY") << QStringList{} << QStringLiteral("xcb");
        QTest::newRow("a display with no server")
            << QStringList{"-display", ":8357"} << QStringLiteral("xcb");
        QTest::newRow("an unknown platform")
            << QStringList{"-platform", "nosuch"} << QStringLiteral("nosuch");
    }
    void theProgramSaysThereIsNoDisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        const ProcessResult ran = RunProgram(QStringList{"--port", "simulated"} + arguments);
        QCOMPARE(ran.status, 1);
        QCOMPARE(ran.out, QString());
        QCOMPARE(ran.err.count(QLatin1Char('\n')), 1);
        QVERIFY2(ran.err.startsWith(QStringLiteral("ostrel: there is no display")),
                 qPrintable(ran.err));
        for (const QString& text :
             {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
              QStringLiteral("-platform offscreen"), QStringLiteral("\"%1\"").arg(platform)})
            QVERIFY2(ran.err.contains(text), qPrintable(ran.err));
    }

    void theProgramAnswersWithoutADisplay() {
        const ProcessResult version = RunProgram({QStringLiteral("--version")});
        QCOMPARE(version.status, 0);
        QCOMPARE(version.out, QStringLiteral("ostrel " PROJECT_VERSION "\n"));

        const ProcessResult help = RunProgram({QStringLiteral("--help")});
        QCOMPARE(help.status, 0);
        QVERIFY(help.out.startsWith(QStringLiteral("Usage: ostrel [options]\n")));

        const ProcessResult ports = RunProgram({QStringLiteral("--list-ports")});
        QCOMPARE(ports.status, 0);
        QVERIFY2(
            ports.out.contains(QStringLiteral("\nsimulated\tsimulated port, data registers ")) ||
                ports.out.startsWith(QStringLiteral("simulated\t")),
            qPrintable(ports.out + ports.err));
        QCOMPARE(ports.err, QString());

        const ProcessResult bad = RunProgram({QStringLiteral("--port"), QStringLiteral("lpt1")});
        QCOMPARE(bad.status, 2);
        QCOMPARE(bad.out, QString());
        QVERIFY2(bad.err.startsWith(QStringLiteral("ostrel: --port: unknown port \"lpt1\"")),
                 qPrintable(bad.err));
    }
};

}  // namespace ostrel::testing

QTEST_GUILESS_MAIN(ostrel::testing::CommandLineTest)
#include "command_line_test.moc"
