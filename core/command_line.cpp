#include "core/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <array>

#include "cli/command_line_rules.h"
#include "ports/ftdi/ftdi_boards.h"
#include "ports/port_request.h"

namespace ostrel {

namespace {

const QString kDescription =
    QStringLiteral(
        "Drives the eight data lines of a PC parallel port from on-screen buttons.\n"
        "\n"
        "The settings file is the one given with --settings; else ostrel.cfg in the\n"
        "current directory, when there is one; else $XDG_CONFIG_HOME/ostrel/ostrel.cfg\n"
        "(~/.config/ostrel/ostrel.cfg). When there is none of these, the sample settings\n"
        "installed with the program (ostrel/ostrel.cfg in the data directories:\n"
        "$XDG_DATA_HOME, $XDG_DATA_DIRS or else /usr/local/share and /usr/share, and the\n"
        "share folder of the program's own prefix) are copied to\n"
        "~/.config/ostrel/ostrel.cfg first, and the program says so on standard error.\n"
        "The help file ostrel.hlp is looked for beside the settings file, then in the\n"
        "same data directories.\n"
        "\n"
        "The MQTT bridge connects only when it is configured: in the file given with\n"
        "--mqtt, else in $XDG_CONFIG_HOME/ostrel/mqtt.conf (~/.config/ostrel/mqtt.conf)\n"
        "when that exists. It must be private to its owner (chmod 600).\n"
        "\n"
        "The page for phones is served only when it is configured: in the file given\n"
        "with --web, else in $XDG_CONFIG_HOME/ostrel/web.conf when that exists;\n"
        "ostrelctl web prints its address.\n"
        "\n") +
    LinePolicyHelp() +
    QStringLiteral(
        "\n"
        "Exit status: 0 when the program ends normally, 1 after a run-time error\n"
        "(reported in a box titled \"Ostrel\" and on standard error) or without a\n"
        "display, 2 for a bad command line.");

// Options Qt itself reads from the command line (the display, the platform
// plugin, the style, ...), which the program leaves to it.
constexpr std::array kQtOptionsWithValue{
    "platform",        "platformpluginpath",
    "platformtheme",   "plugin",
    "qwindowgeometry", "geometry",
    "qwindowtitle",    "title",
    "qwindowicon",     "icon",
    "display",         "name",
    "session",         "style",
    "stylesheet",      "qmljsdebugger",
};
constexpr std::array kQtFlags{"reverse", "testability", "nograb", "dograb", "sync", "widgetcount"};

struct Options {
    QCommandLineOption help = cli::HelpOption();
    QCommandLineOption version = cli::VersionOption();
    QCommandLineOption listPorts{QStringLiteral("list-ports"),
                                 QStringLiteral("List the ports the program could drive here, "
                                                "one a line, and which the automatic choice "
                                                "takes for 888 and 632; exit 0. Needs no "
                                                "display and opens nothing for writing.")};
    QCommandLineOption settings{QStringLiteral("settings"),
                                QStringLiteral("Read and write the settings file FILE."),
                                QStringLiteral("FILE")};
    QCommandLineOption mqtt{QStringLiteral("mqtt"),
                            QStringLiteral("Read the MQTT bridge's configuration from FILE "
                                           "instead of $XDG_CONFIG_HOME/ostrel/mqtt.conf."),
                            QStringLiteral("FILE")};
    QCommandLineOption lines{QStringLiteral("lines"),
                             QStringLiteral("Read the line policy from FILE instead of "
                                            "$XDG_CONFIG_HOME/ostrel/lines.conf."),
                             QStringLiteral("FILE")};
    QCommandLineOption web{QStringLiteral("web"),
                           QStringLiteral("Read the web page's configuration from FILE "
                                          "instead of $XDG_CONFIG_HOME/ostrel/web.conf."),
                           QStringLiteral("FILE")};
    QCommandLineOption port{
        QStringLiteral("port"),
        QStringLiteral("Drive DEVICE: a parallel port /dev/parportN, a USB "
                       "relay board /dev/hidrawN or usbrelay:SERIAL, lines "
                       "0-7 of a GPIO chip gpio:CHIP (/dev/gpiochipN, "
                       "gpiochipN or its label) or the listed lines "
                       "gpio:CHIP:L0,L1,... (offsets or line names), an "
                       "FTDI bit-bang board ftdi:SERIAL (its USB serial "
                       "number; ftdi:list lists the connected FTDI devices "
                       "and exits), or \"simulated\" for the simulated port. Without it the "
                       "program chooses the parallel port serving the "
                       "settings' address (888: LPT 1, 632: LPT 2); on a "
                       "machine without parallel ports, the connected relay "
                       "boards in order of serial (the first for 888, the "
                       "second for 632); on one without relay boards "
                       "either, the USB GPIO bridges in order of chip, the "
                       "same way; else the simulated port."),
        QStringLiteral("DEVICE")};
};

// One parser for the help text and for parsing, so they cannot disagree.
void SetUp(QCommandLineParser& parser, const Options& options, const ProgramText& program) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(options.help);
    parser.addOption(options.version);
    if (program.listPorts)
        parser.addOption(options.listPorts);
    parser.addOption(options.settings);
    parser.addOption(options.port);
    parser.addOption(options.mqtt);
    parser.addOption(options.lines);
    parser.addOption(options.web);
    if (!program.qtOptions)
        return;
    for (const char* name : kQtOptionsWithValue) {
        QCommandLineOption qt(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }
    for (const char* name : kQtFlags) {
        QCommandLineOption qt(QString::fromLatin1(name), QString());
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }
}

// The parser names the program after argv[0] of the application object, or
// "<executable_name>" when there is none yet: the usage line names the
// command as the user types it.
QString HelpTextOf(QCommandLineParser& parser, const ProgramText& program) {
    QString text = parser.helpText();
    text.replace(0, text.indexOf(QLatin1Char('\n')),
                 QStringLiteral("Usage: ") + program.name + QStringLiteral(" [options]"));
    return text;
}

// The usage line and the options.
QString UsageText(const ProgramText& program) {
    QCommandLineParser parser;
    const Options options;
    SetUp(parser, options, program);
    return HelpTextOf(parser, program);
}

CommandLine Refuse(QString reason) {
    CommandLine refused;
    refused.action = CommandLine::Action::Refuse;
    refused.reason = std::move(reason);
    return refused;
}

// The parser sees each argument's bytes one for one as Latin-1 characters:
// the options are ASCII, so it parses them as ever, and a value's bytes come
// back from it unchanged, also those that are no UTF-8.
QString CarriedBytes(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string BytesOf(const QString& carried) {
    return carried.toLatin1().toStdString();
}

// Text the parser carried, for a message: the bytes as the terminal shows them.
QString Shown(const QString& carried) {
    return QString::fromLocal8Bit(carried.toLatin1());
}

}  // namespace

const ProgramText& OstrelText() {
    static const ProgramText text{QStringLiteral("ostrel"), kDescription, true, true};
    return text;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const ProgramText& program) {
    QStringList carried;
    for (const std::string& argument : arguments)
        carried << CarriedBytes(argument);
    QCommandLineParser parser;
    const Options options;
    SetUp(parser, options, program);
    const QString refused = cli::Parse(parser, carried, {});
    if (!refused.isEmpty())
        return Refuse(Shown(refused));
    if (!cli::Arguments(parser).isEmpty()) {
        return Refuse(QStringLiteral("Unexpected argument '%1': the program takes no file names; "
                                     "give the settings with --settings FILE.")
                          .arg(Shown(cli::Arguments(parser).constFirst())));
    }
    if (parser.isSet(options.help))
        return {CommandLine::Action::ShowHelp, {}, {}, {}, {}, {}, {}};
    if (parser.isSet(options.version))
        return {CommandLine::Action::ShowVersion, {}, {}, {}, {}, {}, {}};

    CommandLine run;
    // Only where SetUp offered it: the parser warns of an option it was never given.
    if (program.listPorts && parser.isSet(options.listPorts))
        run.action = CommandLine::Action::ListPorts;
    if (parser.isSet(options.settings)) {
        const QStringList values = parser.values(options.settings);
        if (values.size() > 1)
            return Refuse(QStringLiteral("--settings is given more than once."));
        if (values.constFirst().isEmpty())
            return Refuse(QStringLiteral("--settings needs a file name."));
        run.settingsPath = BytesOf(values.constFirst());
    }
    if (parser.isSet(options.port)) {
        const QStringList values = parser.values(options.port);
        if (values.size() > 1)
            return Refuse(QStringLiteral("--port is given more than once."));
        if (values.constFirst().isEmpty()) {
            return Refuse(
                QStringLiteral("--port needs a device; leave the option out to let the "
                               "program choose."));
        }
        const ParsedPortRequest parsed = ParsePortRequest(BytesOf(values.constFirst()));
        if (!parsed.request)
            return Refuse(QStringLiteral("--port: ") + QString::fromStdString(parsed.reason));
        run.port = *parsed.request;
        if (parsed.request->kind == PortRequest::Kind::FtdiList)
            run.action = CommandLine::Action::ListFtdi;
    }
    if (parser.isSet(options.mqtt)) {
        const QStringList values = parser.values(options.mqtt);
        if (values.size() > 1)
            return Refuse(QStringLiteral("--mqtt is given more than once."));
        if (values.constFirst().isEmpty())
            return Refuse(QStringLiteral("--mqtt needs a file name."));
        run.mqttPath = BytesOf(values.constFirst());
    }
    if (parser.isSet(options.lines)) {
        const QStringList values = parser.values(options.lines);
        if (values.size() > 1)
            return Refuse(QStringLiteral("--lines is given more than once."));
        if (values.constFirst().isEmpty())
            return Refuse(QStringLiteral("--lines needs a file name."));
        run.linesPath = BytesOf(values.constFirst());
    }
    if (parser.isSet(options.web)) {
        const QStringList values = parser.values(options.web);
        if (values.size() > 1)
            return Refuse(QStringLiteral("--web is given more than once."));
        if (values.constFirst().isEmpty())
            return Refuse(QStringLiteral("--web needs a file name."));
        run.webPath = BytesOf(values.constFirst());
    }
    return run;
}

QString LinePolicyHelp() {
    return QStringLiteral(
        "A line policy, in the file given with --lines, else in\n"
        "$XDG_CONFIG_HOME/ostrel/lines.conf when that exists, changes single lines\n"
        "(N a line 0-7, G a switch group 1-4; times as 250ms, 1.5s, 2min, 1h):\n"
        "  line.N.active_low = yes|no        the line is on when its wire is low\n"
        "  line.N.at_start = low|high|last   its level at start-up (last: as it was left)\n"
        "  line.N.pulse = TIME               its own pulse time\n"
        "  line.N.max_on = TIME              switched off this long after it went on\n"
        "  group.G.at_start = first|last     the member selected at start-up\n"
        "  group.G.dead_time = TIME          how long all members are off on a change\n"
        "The levels for last are kept in $XDG_STATE_HOME/ostrel/INSTANCE.state.\n");
}

QString HelpText(const ProgramText& program) {
    QCommandLineParser parser;
    const Options options;
    SetUp(parser, options, program);
    parser.setApplicationDescription(program.description);
    return HelpTextOf(parser, program);
}

QString VersionText(const ProgramText& program) {
    return cli::VersionText(program.name);
}

std::optional<int> AnswerCommandLine(const CommandLine& commandLine, std::FILE* out, std::FILE* err,
                                     const ProgramText& program) {
    switch (commandLine.action) {
        case CommandLine::Action::Run:
        case CommandLine::Action::ListPorts:
            return std::nullopt;
        case CommandLine::Action::ShowHelp:
            std::fputs(HelpText(program).toLocal8Bit().constData(), out);
            std::fflush(out);
            return 0;
        case CommandLine::Action::ShowVersion:
            std::fputs((VersionText(program) + QLatin1Char('\n')).toLocal8Bit().constData(), out);
            std::fflush(out);
            return 0;
        case CommandLine::Action::ListFtdi:
            std::fputs(FtdiDeviceLines(ListFtdiDevices()).c_str(), out);
            std::fflush(out);
            return 0;
        case CommandLine::Action::Refuse:
            std::fputs((program.name + QStringLiteral(": ") + commandLine.reason +
                        QLatin1Char('\n') + UsageText(program))
                           .toLocal8Bit()
                           .constData(),
                       err);
            std::fflush(err);
            return kBadCommandLineStatus;
    }
    return kBadCommandLineStatus;
}

}  // namespace ostrel
