#include "cli/command_line_rules.h"

namespace ostrel::cli {

namespace {

// Put before a negative number so that the parser takes it as an argument;
// no one types it.
constexpr QChar kNumberMark = QChar(0xFDD0);

bool LooksNegative(const QString& word) {
    return word.size() > 1 && word[0] == u'-' && word[1].isDigit();
}

// The option as the user typed it ("-p", "--pork"), for an unknown name.
QString Typed(const QString& name, const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (word == QLatin1String("--"))
            break;
        const QString bare = word.section(u'=', 0, 0);
        if (bare == u'-' + name || bare == QLatin1String("--") + name)
            return bare;
        // Short options can be grouped: "-xp".
        if (word.startsWith(u'-') && !word.startsWith(QLatin1String("--")) && name.size() == 1 &&
            word.contains(name))
            return u'-' + name;
    }
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

}  // namespace

QCommandLineOption HelpOption() {
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                              QStringLiteral("Show this help and exit."));
}

QCommandLineOption VersionOption() {
    return QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")},
                              QStringLiteral("Show the program's version and exit."));
}

QString VersionText(const QString& program) {
    return program + u' ' + QStringLiteral(OSTREL_VERSION);
}

QString Parse(QCommandLineParser& parser, const QStringList& arguments,
              const QList<QCommandLineOption>& single) {
    QStringList marked;
    bool ended = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (word == QLatin1String("--"))
            ended = true;
        marked.append(i > 0 && !ended && LooksNegative(word) ? kNumberMark + word : word);
    }
    if (!parser.parse(marked)) {
        if (!parser.unknownOptionNames().isEmpty())
            return QStringLiteral("unknown option ") +
                   Typed(parser.unknownOptionNames().constFirst(), arguments);
        // Qt's words for the rest: a missing value ("Missing value after '--port'.").
        QString text = parser.errorText();
        for (const QCommandLineOption& option : single) {
            const QString name = option.names().constLast();
            if (text.contains(QLatin1String("'--") + name + u'\'') ||
                text.contains(QLatin1String("'-") + name + u'\''))
                return QStringLiteral("--%1 needs a value").arg(name);
        }
        return text;
    }
    for (const QCommandLineOption& option : single) {
        if (!parser.isSet(option))
            continue;
        const QString name = option.names().constLast();
        const QStringList values = parser.values(option);
        if (values.size() > 1)
            return QStringLiteral("--%1 is given more than once").arg(name);
        if (values.constFirst().isEmpty())
            return QStringLiteral("--%1 needs a value; it is empty").arg(name);
    }
    return {};
}

QStringList Arguments(const QCommandLineParser& parser) {
    QStringList words = parser.positionalArguments();
    for (QString& word : words) {
        if (word.startsWith(kNumberMark))
            word.remove(0, 1);
    }
    return words;
}

}  // namespace ostrel::cli
