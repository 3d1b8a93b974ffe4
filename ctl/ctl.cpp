#include "ctl/ctl.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "base/bit.h"
#include "control/bus_names.h"

namespace ostrel::ctl {

namespace {

constexpr char kUsageText[] =
    "Usage: ostrelctl [--port PORT] COMMAND\n"
    "Drives a running Ostrel over the D-Bus session bus.\n"
    "\n"
    "Commands:\n"
    "  click N        click bit N (0..7), as with the mouse\n"
    "  press N        press bit N (a mouse button goes down on it)\n"
    "  release N      release bit N\n"
    "  pulse N MS     press bit N, release it MS milliseconds later\n"
    "  get            one line per bit: number, caption, mode, level (tab-separated; a tab,\n"
    "                 line feed or backslash in a caption is written \\t, \\n, \\\\)\n"
    "  watch          one line per change of the lines or indicators, until interrupted\n"
    "\n"
    "Options:\n"
    "  --port PORT    the instance serving PORT: /dev/parportN, simulated, usbrelay:SERIAL,\n"
    "                 gpio:gpiochipN, ftdi:SERIAL, or its bus name's last part (parport0,\n"
    "                 simulated888, gpiochip0); needed when several instances run\n"
    "  --help         show this help\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 done, 1 run-time error in Ostrel, 2 bad usage, 3 no Ostrel running.\n";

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
    void Changed(uchar levels, uchar indicators) {
        if (m_last && m_last->first == levels && m_last->second == indicators)
            return;
        m_last = {levels, indicators};
        Out(QStringLiteral("levels %1 indicators %2").arg(Bits(levels), Bits(indicators)));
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
                     SLOT(Changed(uchar, uchar)))) {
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

// The commands: what each sends and what it takes after its name.
struct Command {
    const char* word;
    const char* method;  // the remote method; none for get and watch
    int arguments;       // 0, 1 (a bit number) or 2 (a bit number and a time)
};
constexpr Command kCommands[] = {
    {"click", "Click", 1}, {"press", "Press", 1}, {"release", "Release", 1},
    {"pulse", "Pulse", 2}, {"get", nullptr, 0},   {"watch", nullptr, 0},
};

const Command* FindCommand(const QString& word) {
    for (const Command& command : kCommands) {
        if (word == QLatin1String(command.word))
            return &command;
    }
    return nullptr;
}

int RunOn(const QDBusConnection& connection, const Options& options, const Command& command,
          const QList<int>& numbers) {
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
    QVariantList arguments;
    for (const int number : numbers)
        arguments.append(number);
    // A pulse's reply comes after its release.
    const qint64 timeout =
        numbers.size() == 2
            ? std::clamp<qint64>(qint64(numbers[1]) + kDefaultTimeout, kDefaultTimeout, INT_MAX)
            : kDefaultTimeout;
    return Simple(instance, command.method, arguments, int(timeout));
}

}  // namespace

int Run(const QStringList& arguments) {
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
            std::fputs(kUsageText, stdout);
            return kOk;
        }
        if (word == QLatin1String("--version")) {
            Out(QStringLiteral("ostrelctl " OSTREL_VERSION));
            return kOk;
        }
        if (word == QLatin1String("--port")) {
            if (++i == arguments.size())
                return UsageError(QStringLiteral("--port needs a port"));
            options.port = arguments[i];
            options.portGiven = true;
        } else if (word.startsWith(QLatin1String("--port="))) {
            options.port = word.mid(7);
            options.portGiven = true;
        } else if (word.startsWith(QLatin1String("--"))) {
            return UsageError(QStringLiteral("unknown option %1").arg(word));
        } else {
            options.words.append(word);
        }
    }
    if (options.words.isEmpty())
        return UsageError(QStringLiteral("no command given"));

    const QString& word = options.words.front();
    const Command* command = FindCommand(word);
    if (command == nullptr)
        return UsageError(QStringLiteral("unknown command %1").arg(word));
    const QStringList rest = options.words.mid(1);
    if (rest.size() != command->arguments) {
        static const char* const kTakes[] = {"no argument", "a bit number",
                                             "a bit number and a time in milliseconds"};
        return UsageError(
            QStringLiteral("%1 takes %2").arg(word, QLatin1String(kTakes[command->arguments])));
    }
    QList<int> numbers;
    for (const QString& text : rest) {
        const std::variant<int, QString> number = ParseNumber(text, numbers.size() == 1);
        if (const QString* refused = std::get_if<QString>(&number))
            return UsageError(*refused);
        numbers.append(std::get<int>(number));
    }

    return RunOn(QDBusConnection::sessionBus(), options, *command, numbers);
}

}  // namespace ostrel::ctl

#include "ctl.moc"
