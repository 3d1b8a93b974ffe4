#include "ctl/ctl.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "base/bit.h"
#include "cli/command_line_rules.h"
#include "control/bus_names.h"
#include "ports/port_list.h"

namespace ostrel::ctl {

namespace {

constexpr char kDescription[] =
    "Drives a running Ostrel over the D-Bus session bus.\n"
    "\n"
    "Commands (LINE is a bit number 0..7 or a button caption, matched exactly,\n"
    "else ignoring case):\n"
    "  click LINE        click the line's button, as with the mouse\n"
    "  press LINE        press it (a mouse button goes down on it)\n"
    "  release LINE      release it\n"
    "  pulse LINE TIME   press it, release it TIME later: 250ms, 1.5s, or bare\n"
    "                    milliseconds\n"
    "  set LINE on|off   bring the line to a state: a toggle line is clicked when it\n"
    "                    differs, a switch-group member is selected (on), a momentary\n"
    "                    line is pressed (on) or released (off)\n"
    "  get               one line per bit: number, caption, mode, level (tab-separated;\n"
    "                    a tab, line feed or backslash in a caption is written \\t, \\n, \\\\)\n"
    "  watch             one line per change of the lines or indicators, with its time\n"
    "                    and its cause, until interrupted\n"
    "  ports             the ports Ostrel could drive here (needs no running Ostrel)\n"
    "\n"
    "Exit status: 0 done, 1 run-time error in Ostrel, 2 bad usage, 3 no Ostrel running.";

constexpr int kDefaultTimeout = 25000;  // milliseconds, the D-Bus default

void Err(const QString& text) {
    std::fprintf(stderr, "ostrelctl: %s\n", qPrintable(text));
}

void Out(const QString& text) {
    std::fprintf(stdout, "%s\n", qPrintable(text));
    std::fflush(stdout);
}

int UsageError(const QString& text) {
    Err(text);
    std::fprintf(stderr, "Try 'ostrelctl --help'.\n");
    return kUsage;
}

QString Bits(uchar byte) {
    return QStringLiteral("%1").arg(byte, 8, 2, QLatin1Char('0'));
}

// Says that the instance is gone; the status for it.
int NotRunning() {
    Err(QStringLiteral("Ostrel is no longer running"));
    return kNotRunning;
}

// A caption as one field of get's line: the characters that would split the
// field or the line, and the escape character itself, escaped.
QString Field(const QString& text) {
    QString field;
    field.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            field += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\t'))
            field += QStringLiteral("\\t");
        else if (c == QLatin1Char('\n'))
            field += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            field += QStringLiteral("\\r");
        else
            field += c;
    }
    return field;
}

// Whether the instance a call went to still owns its bus name.
using StillThere = std::function<bool()>;

// The status for a failed call, after saying what failed.
int StatusOf(const QDBusError& error, const StillThere& stillThere) {
    const QString name = error.name();
    if (error.type() == QDBusError::InvalidArgs) {
        Err(error.message());
        return kUsage;
    }
    if (error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::Disconnected ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        return NotRunning();
    }
    if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
        error.type() == QDBusError::TimedOut) {
        // The bus says so when the program ends before its reply (the line
        // of a pulse then released with the program), and after the timeout
        // when it does not answer at all (a stopped process).
        Err(stillThere() ? QStringLiteral("Ostrel did not answer in time; is its process stopped?")
                         : QStringLiteral("Ostrel ended before it answered"));
        return kNotRunning;
    }
    if (name == QLatin1String(control::kRuntimeErrorName)) {
        Err(QStringLiteral("run-time error %1").arg(error.message()));
        return kRuntimeError;
    }
    Err(error.message().isEmpty() ? name : error.message());
    return kRuntimeError;
}

class Instance {
public:
    Instance(QDBusConnection connection, QString busName)
        : m_connection(std::move(connection)), m_busName(std::move(busName)) {}

    const QString& busName() const { return m_busName; }

    // The reply's arguments, or the call's error.
    QDBusMessage Call(const char* method, const QVariantList& arguments = {},
                      int timeout = kDefaultTimeout) const {
        QDBusMessage call = QDBusMessage::createMethodCall(
            m_busName, QLatin1String(control::kObjectPath), QLatin1String(control::kInterface),
            QLatin1String(method));
        call.setArguments(arguments);
        return m_connection.call(call, QDBus::Block, timeout);
    }

    // The status for a failed call to this instance, after saying what failed.
    int StatusOf(const QDBusMessage& reply) const {
        return ctl::StatusOf(QDBusError(reply), [this] {
            return m_connection.interface()->isServiceRegistered(m_busName).value();
        });
    }

private:
    QDBusConnection m_connection;
    QString m_busName;
};

// Prints a line when the lines or the indicators change: a Changed signal
// that repeats the state last seen (a press on a toggle bit) prints nothing.
class Watcher : public QObject {
    Q_OBJECT

public:
    // The state the watch starts from, printed only once it changes.
    void Start(uchar levels, uchar indicators) { m_last = {levels, indicators}; }

public slots:
    void Changed(uchar levels, uchar indicators, const QString& source) {
        if (m_last && m_last->first == levels && m_last->second == indicators)
            return;
        m_last = {levels, indicators};
        QString line = QStringLiteral("%1 levels %2 indicators %3")
                           .arg(QDateTime::currentDateTime()
                                    .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                                    .toString(Qt::ISODateWithMs),
                                Bits(levels), Bits(indicators));
        if (!source.isEmpty())
            line += u' ' + source;
        Out(line);
    }

private:
    std::optional<std::pair<uchar, uchar>> m_last;
};

struct Options {
    QString port;
    bool portGiven = false;
    QStringList words;
};

// A command's number argument: a bit (0..7, which the program checks) or a
// time. A number too large for the call is outside the bit's range or the
// time's, not "no number".
std::variant<int, QString> ParseNumber(const QString& text, bool isTime) {
    const QString what = isTime ? QStringLiteral("milliseconds") : QStringLiteral("bit");
    if (!QRegularExpression(QStringLiteral("\\A[+-]?[0-9]+\\z")).match(text).hasMatch())
        return QStringLiteral("%1: '%2' is not a number").arg(what, text);
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (ok)
        return value;
    return isTime ? QStringLiteral("milliseconds: %1 is outside 0..%2").arg(text).arg(INT_MAX)
                  : QStringLiteral("bit: %1 is outside 0..7").arg(text);
}

// The instance to talk to, or the exit status when there is none.
std::variant<Instance, int> Choose(const QDBusConnection& connection, const Options& options) {
    const QDBusReply<QStringList> names = connection.interface()->registeredServiceNames();
    if (!names.isValid()) {
        Err(QStringLiteral("cannot list the session bus's names: %1").arg(names.error().message()));
        return kNotRunning;
    }
    QStringList matching;
    for (const QString& name : names.value()) {
        const QString instance = control::InstanceOf(name);
        if (!instance.isEmpty() &&
            (!options.portGiven || control::InstanceMatches(instance, options.port)))
            matching.append(name);
    }
    std::sort(matching.begin(), matching.end());
    if (matching.isEmpty()) {
        Err(options.portGiven ? QStringLiteral("no Ostrel is running on port %1").arg(options.port)
                              : QStringLiteral("no Ostrel is running"));
        return kNotRunning;
    }
    if (matching.size() > 1) {
        Err(QStringLiteral("%1 Ostrel instances are running; choose one with --port:")
                .arg(matching.size()));
        for (const QString& name : matching) {
            const QDBusMessage port = Instance(connection, name).Call("GetPort", {}, 2000);
            const QString described = port.type() == QDBusMessage::ReplyMessage
                                          ? port.arguments().value(0).toString()
                                          : QString();
            std::fprintf(stderr, "  --port %-20s %s\n", qPrintable(control::InstanceOf(name)),
                         qPrintable(described));
        }
        return kUsage;
    }
    return Instance(connection, matching.front());
}

int Simple(const Instance& instance, const char* method, const QVariantList& arguments,
           int timeout = kDefaultTimeout) {
    const QDBusMessage reply = instance.Call(method, arguments, timeout);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return instance.StatusOf(reply);
    return kOk;
}

int Get(const Instance& instance) {
    QDBusMessage captions, modes, levels;
    for (auto [method, reply] : {std::pair{"GetCaptions", &captions}, std::pair{"GetModes", &modes},
                                 std::pair{"GetLevels", &levels}}) {
        *reply = instance.Call(method);
        if (reply->type() == QDBusMessage::ErrorMessage)
            return instance.StatusOf(*reply);
    }

    const QStringList captionList = captions.arguments().value(0).toStringList();
    const QList<int> modeList = qdbus_cast<QList<int>>(modes.arguments().value(0));
    const uint levelByte = levels.arguments().value(0).toUInt();
    for (std::size_t bit = 0; bit < kBitCount; ++bit) {
        Out(QStringLiteral("%1\t%2\t%3\t%4")
                .arg(bit)
                .arg(Field(captionList.value(bit)))
                .arg(modeList.value(bit))
                .arg((levelByte >> bit) & 1u));
    }
    return kOk;
}

int Watch(const QDBusConnection& connection, const Instance& instance) {
    Watcher watcher;
    QDBusConnection bus = connection;
    if (!bus.connect(instance.busName(), QLatin1String(control::kObjectPath),
                     QLatin1String(control::kInterface), QStringLiteral("Changed"), &watcher,
                     SLOT(Changed(uchar, uchar, QString)))) {
        Err(QStringLiteral("cannot watch %1: %2")
                .arg(instance.busName(), bus.lastError().message()));
        return kRuntimeError;
    }
    QDBusServiceWatcher gone(instance.busName(), bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&gone, &QDBusServiceWatcher::serviceUnregistered, &watcher,
                     [] { QCoreApplication::exit(NotRunning()); });
    // Whether it ended between the choice and the watch.
    if (!bus.interface()->isServiceRegistered(instance.busName()).value())
        return NotRunning();
    // The state now, which a later change is measured against.
    const QDBusMessage levels = instance.Call("GetLevels");
    if (levels.type() == QDBusMessage::ErrorMessage)
        return instance.StatusOf(levels);
    const QDBusMessage indicators = instance.Call("GetIndicators");
    if (indicators.type() == QDBusMessage::ErrorMessage)
        return instance.StatusOf(indicators);
    watcher.Start(static_cast<uchar>(levels.arguments().value(0).toUInt()),
                  static_cast<uchar>(indicators.arguments().value(0).toUInt()));
    return QCoreApplication::exec();
}

int Ports() {
    std::fputs(ListedPortsText(ListPorts()).c_str(), stdout);
    std::fflush(stdout);
    return kOk;
}

// What a command takes after its name.
enum class Takes { Nothing, Line, LineAndTime, LineAndState };

// The commands: what each sends and what it takes.
struct Command {
    const char* word;
    const char* method;  // the remote method; none for get, watch and ports
    Takes takes;
    bool needsBus = true;
};
constexpr Command kCommands[] = {
    {"click", "Click", Takes::Line},     {"press", "Press", Takes::Line},
    {"release", "Release", Takes::Line}, {"pulse", "Pulse", Takes::LineAndTime},
    {"set", "Set", Takes::LineAndState}, {"get", nullptr, Takes::Nothing},
    {"watch", nullptr, Takes::Nothing},  {"ports", nullptr, Takes::Nothing, false},
};

const Command* FindCommand(const QString& word) {
    for (const Command& command : kCommands) {
        if (word == QLatin1String(command.word))
            return &command;
    }
    return nullptr;
}

// "0 Lamp, 1 Pump, 2 (no caption), ..." for a message.
QString CaptionList(const QStringList& captions) {
    QStringList items;
    for (qsizetype bit = 0; bit < captions.size(); ++bit) {
        items.append(QStringLiteral("%1 %2").arg(bit).arg(
            captions[bit].isEmpty() ? QStringLiteral("(no caption)") : '"' + captions[bit] + '"'));
    }
    return items.join(QStringLiteral(", "));
}

// The bit `line` names (a number, or a caption of the running instance), or
// the exit status after saying why it names none.
std::variant<int, Status> ResolveLine(const Instance& instance, const QString& line) {
    // A whole number is always a bit number.
    if (QRegularExpression(QStringLiteral("\\A[+-]?[0-9]+\\z")).match(line).hasMatch()) {
        const std::variant<int, QString> number = ParseNumber(line, false);
        if (const QString* refused = std::get_if<QString>(&number)) {
            Err(*refused);
            return kUsage;
        }
        return std::get<int>(number);
    }
    const QDBusMessage reply = instance.Call("GetCaptions");
    if (reply.type() == QDBusMessage::ErrorMessage)
        return static_cast<Status>(instance.StatusOf(reply));
    const QStringList captions = reply.arguments().value(0).toStringList();
    for (const Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        QList<int> found;
        for (qsizetype bit = 0; bit < captions.size(); ++bit) {
            if (!captions[bit].isEmpty() && captions[bit].compare(line, sensitivity) == 0)
                found.append(int(bit));
        }
        if (found.size() == 1)
            return found.front();
        if (found.size() > 1) {
            Err(QStringLiteral("'%1' is the caption of bits %2 and %3: give the bit number "
                               "instead; the captions are: %4")
                    .arg(line)
                    .arg(found[0])
                    .arg(found[1])
                    .arg(CaptionList(captions)));
            return kUsage;
        }
    }
    Err(QStringLiteral("no line is called '%1': give a bit number 0..7 or a caption; the "
                       "captions are: %2")
            .arg(line, CaptionList(captions)));
    return kUsage;
}

int RunOn(const QDBusConnection& connection, const Options& options, const Command& command,
          const QStringList& rest) {
    if (!connection.isConnected()) {
        Err(QStringLiteral("no D-Bus session bus, so no Ostrel to reach (%1)")
                .arg(connection.lastError().message()));
        return kNotRunning;
    }
    const std::variant<Instance, int> chosen = Choose(connection, options);
    if (const int* status = std::get_if<int>(&chosen))
        return *status;
    const Instance& instance = std::get<Instance>(chosen);

    if (command.method == nullptr) {
        return std::string_view(command.word) == "get" ? Get(instance)
                                                       : Watch(connection, instance);
    }
    const std::variant<int, Status> bit = ResolveLine(instance, rest.front());
    if (const Status* status = std::get_if<Status>(&bit))
        return *status;
    QVariantList arguments{std::get<int>(bit)};
    int timeout = kDefaultTimeout;
    if (command.takes == Takes::LineAndTime) {
        const qint64 milliseconds = *ParseDuration(rest[1]);
        arguments.append(int(milliseconds));
        // A pulse's reply comes after its release.
        timeout = int(std::clamp<qint64>(milliseconds + kDefaultTimeout, kDefaultTimeout, INT_MAX));
    } else if (command.takes == Takes::LineAndState) {
        arguments.append(rest[1].compare(QLatin1String("on"), Qt::CaseInsensitive) == 0 ||
                         rest[1] == QLatin1String("1"));
    }
    return Simple(instance, command.method, arguments, timeout);
}

// Whether `text` is a state for set.
bool IsState(const QString& text) {
    for (const char* word : {"on", "off", "1", "0"}) {
        if (text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

}  // namespace

std::optional<qint64> ParseDuration(const QString& text) {
    QString number = text;
    double scale = 1;
    if (number.endsWith(QLatin1String("ms"))) {
        number.chop(2);
    } else if (number.endsWith(u's')) {
        number.chop(1);
        scale = 1000;
    }
    // Digits with at most one point, an optional leading minus; no blanks,
    // no exponent.
    static const QRegularExpression kNumber(QStringLiteral("^-?([0-9]+([.][0-9]*)?|[.][0-9]+)$"));
    if (!kNumber.match(number).hasMatch())
        return std::nullopt;
    const double milliseconds = number.toDouble() * scale;
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > double(INT_MAX))
        return std::nullopt;
    return std::llround(milliseconds);
}

int Run(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption help = cli::HelpOption();
    const QCommandLineOption version = cli::VersionOption();
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral(
            "The instance serving PORT: /dev/parportN, simulated, usbrelay:SERIAL, "
            "gpio:gpiochipN, ftdi:SERIAL, or its bus name's last part (parport0, simulated888, "
            "gpiochip0); needed when several instances run."),
        QStringLiteral("PORT"));
    parser.addOptions({help, version, port});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("What to do, and its arguments (see above)."),
                                 QStringLiteral("COMMAND [ARGUMENTS]"));

    const QString refused = cli::Parse(parser, arguments, {port});
    if (!refused.isEmpty())
        return UsageError(refused);
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        text.replace(0, text.indexOf(u'\n'), QStringLiteral("Usage: ostrelctl [options] COMMAND"));
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return kOk;
    }
    if (parser.isSet(version)) {
        Out(cli::VersionText(QStringLiteral("ostrelctl")));
        return kOk;
    }
    Options options;
    options.portGiven = parser.isSet(port);
    options.port = parser.value(port);
    options.words = cli::Arguments(parser);
    if (options.words.isEmpty())
        return UsageError(QStringLiteral("no command given"));

    const QString& word = options.words.front();
    const Command* command = FindCommand(word);
    if (command == nullptr)
        return UsageError(QStringLiteral("unknown command %1").arg(word));
    const QStringList rest = options.words.mid(1);
    static const std::pair<qsizetype, const char*> kTakes[] = {
        {0, "no argument"},
        {1, "a line (a bit number or a caption)"},
        {2, "a line and a time (250ms, 1.5s, or milliseconds)"},
        {2, "a line and a state (on or off)"},
    };
    const auto [count, takes] = kTakes[static_cast<int>(command->takes)];
    if (rest.size() != count)
        return UsageError(QStringLiteral("%1 takes %2").arg(word, QLatin1String(takes)));
    if (command->takes == Takes::LineAndTime && !ParseDuration(rest[1]) &&
        QRegularExpression(QStringLiteral("\\A[+-]?[0-9]+\\z")).match(rest[1]).hasMatch())
        return UsageError(std::get<QString>(ParseNumber(rest[1], true)));
    if (command->takes == Takes::LineAndTime && !ParseDuration(rest[1])) {
        return UsageError(
            QStringLiteral("'%1' is not a time: give 250ms, 1.5s, or milliseconds").arg(rest[1]));
    }
    if (command->takes == Takes::LineAndState && !IsState(rest[1]))
        return UsageError(QStringLiteral("'%1' is not a state: give on or off").arg(rest[1]));
    if (!command->needsBus)
        return Ports();

    return RunOn(QDBusConnection::sessionBus(), options, *command, rest);
}

}  // namespace ostrel::ctl

#include "ctl.moc"
