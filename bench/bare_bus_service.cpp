// The floor of ostreld's rows in scripts/bench: a bare Qt Core + D-Bus
// service, as small as one can be that does what ostreld does for a Click.
// It owns a bus name, exports one object whose Click(i) replies and then
// sends one change signal (levels, indicators, cause) from the event loop,
// and tells systemd it is ready (READY=1 with a status) once it serves.
// It ends on SIGTERM, as ostreld does.
//
//   bare_bus_service_probe BUSNAME

#include <systemd/sd-daemon.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QString>

#include <csignal>
#include <cstdio>

namespace {

class BareService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.ostrel.Ostrel.Control")

public slots:
    Q_SCRIPTABLE void Click(int bit) {
        m_levels = static_cast<uchar>(m_levels ^ (1u << (bit & 7)));
        const uchar levels = m_levels;
        QMetaObject::invokeMethod(
            this, [this, levels] { emit Changed(levels, levels, QStringLiteral("bus")); },
            Qt::QueuedConnection);
    }

signals:
    Q_SCRIPTABLE void Changed(uchar levels, uchar indicators, const QString& source);

private:
    uchar m_levels = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_bus_service_probe BUSNAME\n");
        return 2;
    }
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    BareService service;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(
            QStringLiteral("/org/ostrel/Ostrel"), &service,
            QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals) ||
        !bus.registerService(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "bare_bus_service_probe: cannot serve on the session bus\n");
        return 1;
    }
    sd_notifyf(0, "READY=1\nSTATUS=serving %s", argv[1]);
    return QCoreApplication::exec();
}

#include "bare_bus_service.moc"
