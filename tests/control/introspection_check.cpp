// Checks that the object at <bus name> offers exactly the methods, signals
// and arguments of org.ostrel.Ostrel.Control that the committed XML lists:
//   control_introspection_probe <committed xml> <bus name>
// Status 0 when they match, 1 with both outlines printed when not.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>

#include <cstdio>

#include "control/bus_names.h"
#include "tests/control/interface_outline.h"

namespace ostrel::testing {

int ProbeMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: control_introspection_probe <committed xml> <bus name>\n");
        return 2;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[1]));
        return 2;
    }
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        args[2], QLatin1String(ostrel::control::kObjectPath),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect")));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "cannot introspect %s: %s\n", qPrintable(args[2]),
                     qPrintable(reply.errorMessage()));
        return 1;
    }
    const QString interface = QLatin1String(ostrel::control::kInterface);
    const QStringList live = InterfaceOutline(reply.arguments().value(0).toString(), interface);
    const QStringList committed = InterfaceOutline(QString::fromUtf8(file.readAll()), interface);
    if (live.isEmpty() || live != committed) {
        std::fprintf(stderr, "running:\n%s\ncommitted:\n%s\n", qPrintable(live.join(u'\n')),
                     qPrintable(committed.join(u'\n')));
        return 1;
    }
    return 0;
}

}  // namespace ostrel::testing

int main(int argc, char** argv) {
    return ostrel::testing::ProbeMain(argc, argv);
}
