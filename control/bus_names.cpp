#include "control/bus_names.h"

#include <QRegularExpression>

namespace ostrel::control {

namespace {

// A bus name is at most 255 characters; the prefix and its dot take 18.
constexpr qsizetype kMaxInstanceLength = 255 - qsizetype(sizeof(kServicePrefix));

bool IsNameChar(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_';
}

}  // namespace

QString InstancePart(const QString& port) {
    QString text = port.trimmed();
    if (text.startsWith(QLatin1String("/dev/")))
        text = text.mid(5);
    // A request for a GPIO chip by node or name finds the chip's id
    // ("gpio:/dev/gpiochip0:17,18" -> "gpiochip0").
    static const QRegularExpression chip(QStringLiteral("^gpio:(?:/dev/)?(gpiochip\\d+)(?::.*)?$"));
    if (const auto match = chip.match(text); match.hasMatch())
        text = match.captured(1);
    QString part;
    part.reserve(text.size());
    for (const QChar c : text) {
        if (IsNameChar(c)) {
            part += c;
        } else if (!part.endsWith(u'_')) {
            part += u'_';
        }
    }
    if (part.isEmpty() || part.front().isDigit())
        part.prepend(u'_');
    return part.left(kMaxInstanceLength);
}

QString BusNameFor(const QString& portId) {
    return QLatin1String(kServicePrefix) + u'.' + InstancePart(portId);
}

QString InstanceOf(const QString& busName) {
    const QString prefix = QLatin1String(kServicePrefix) + u'.';
    if (!busName.startsWith(prefix) || busName.size() == prefix.size())
        return {};
    const QString instance = busName.mid(prefix.size());
    return instance.contains(u'.') ? QString() : instance;
}

bool InstanceMatches(const QString& instance, const QString& request) {
    if (request.trimmed() == QLatin1String("simulated")) {
        static const QRegularExpression anySimulated(QStringLiteral("^simulated\\d+$"));
        return anySimulated.match(instance).hasMatch();
    }
    return instance == InstancePart(request);
}

}  // namespace ostrel::control
