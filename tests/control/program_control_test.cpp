// The program object with its control interface on a private session bus
// (run under dbus-run-session): the name of the port it bound appears once
// the window is up, a remote click is the program's click, and closing the
// main window (the setup window still open) withdraws the name with the port;
// a click's reply comes before its Changed signal; a click over the bus is
// painted a moment after it, a mouse click at once; a flood of remote clicks
// is painted at most once per event-loop turn.

#include <QAbstractEventDispatcher>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

#include "control/bus_names.h"
#include "control/control_service.h"
#include "tests/ui/test_support.h"

namespace ostrel::testing {

namespace {

bool Registered(const QString& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

QDBusMessage ControlCall(const QString& name, const QString& method,
                         const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(name, QLatin1String(control::kObjectPath),
                                                       QLatin1String(control::kInterface), method);
    call.setArguments(arguments);
    return call;
}

QDBusMessage RemoteClick(const QString& name, int bit) {
    return QDBusConnection::sessionBus().call(ControlCall(name, QStringLiteral("Click"), {bit}),
                                              QDBus::BlockWithGui, 10000);
}

// Counts the paint events a widget has handled.
class PaintCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Receives Changed through the bus.
class ChangedSink : public QObject {
    Q_OBJECT

public:
    QList<QPair<uint, uint>> seen;

public slots:
    void Changed(uchar levels, uchar indicators, const QString&) {
        seen.append({levels, indicators});
    }
};

}  // namespace

class ProgramControlTest : public QObject {
    Q_OBJECT

private slots:
    void theNameLivesAsLongAsThePort() {
        ProgramInScratchDir scratch;
        WriteSettingsFile(ConfigFile().Mode(0, 1));
        std::vector<RuntimeError> reported;
        scratch.program->errorBoundary().setHandler(
            [&](const RuntimeError& error) { reported.push_back(error); });
        const QString name = control::BusNameFor(QStringLiteral("recording port 1"));
        QVERIFY(!Registered(name));

        StartAndActivate(*scratch.program);
        // The activation's start-up made the second port instance; the name
        // stays that of the first port's description until a start-up moves it.
        QTRY_VERIFY(scratch.program->control() != nullptr);
        const QString owned = scratch.program->control()->busName();
        QVERIFY2(owned.startsWith("org.ostrel.Ostrel.recording_port_"), qPrintable(owned));
        QVERIFY(Registered(owned));

        QCOMPARE(RemoteClick(owned, 0).type(), QDBusMessage::ReplyMessage);
        QVERIFY(scratch.port.line(0));
        QVERIFY(reported.empty());

        scratch.program->OpenSetUp();
        scratch.program->mainWindow().close();
        QVERIFY(scratch.program->control() == nullptr);
        QVERIFY(!Registered(owned));
        const QDBusMessage gone = RemoteClick(owned, 0);
        QCOMPARE(gone.type(), QDBusMessage::ErrorMessage);
        QVERIFY(reported.empty());  // the program goes on quietly until its last window closes
    }

    void theReplyToAClickComesBeforeTheChangeItCaused() {
        // The caller is not kept waiting while the bus routes the signal.
        ProgramInScratchDir scratch;
        WriteSettingsFile(ConfigFile().Mode(0, 1));
        StartAndActivate(*scratch.program);
        QTRY_VERIFY(scratch.program->control() != nullptr);
        const QString owned = scratch.program->control()->busName();
        // A client of its own, as another program is: a call on the
        // program's own connection would be delivered in-process, and the
        // order of its reply and the signal would say nothing of the bus.
        const QString clientName = QStringLiteral("reply-order-client");
        QDBusConnection client =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, clientName);
        const auto disconnect =
            qScopeGuard([&] { QDBusConnection::disconnectFromBus(clientName); });
        ChangedSink sink;
        QVERIFY(client.connect(owned, QLatin1String(control::kObjectPath),
                               QLatin1String(control::kInterface), QStringLiteral("Changed"), &sink,
                               SLOT(Changed(uchar, uchar, QString))));
        QDBusPendingCallWatcher watcher(
            client.asyncCall(ControlCall(owned, QStringLiteral("Click"), {0})));
        // The start-up's own Changed (all lines low) may still be on its way
        // when the sink connects, so only the click's change is counted.
        const QPair<uint, uint> clicked{0x01, 0x01};
        qsizetype changesBeforeReply = -1;
        connect(&watcher, &QDBusPendingCallWatcher::finished, this,
                [&] { changesBeforeReply = sink.seen.count(clicked); });
        QTRY_COMPARE(sink.seen.count(clicked), 1);
        QTRY_VERIFY(watcher.isFinished());
        QVERIFY(!watcher.isError());
        QCOMPARE(changesBeforeReply, 0);
    }

    void aClickOverTheBusIsPaintedAMomentLaterAndAMouseClickAtOnce() {
        // The bus connection's thread writes the reply while the window waits:
        // the posted events alone do not show a bus click, the next turns of
        // the event loop do, the latest state, and nothing is lost.
        ProgramInScratchDir scratch;
        WriteSettingsFile(ConfigFile().Mode(0, 1).Mode(1, 1));
        StartAndActivate(*scratch.program);
        QTest::qWait(50);  // the window's own first paints are done
        PaintCounter paints;
        auto* led0 = scratch.program->mainWindow().findChild<QWidget*>(QStringLiteral("shLED0"));
        led0->installEventFilter(&paints);

        scratch.program->core().Click(0, ActionSource::Mouse);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(paints.count, 1);

        scratch.program->core().Click(0, ActionSource::Bus);
        scratch.program->core().Click(1, ActionSource::Bus);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(paints.count, 1);
        QTRY_COMPARE(paints.count, 2);
        QVERIFY(!scratch.port.line(0));
        QVERIFY(scratch.port.line(1));
        const QImage look = scratch.program->mainWindow().grab().toImage();
        const auto centre = [&](const char* name) {
            auto* light = scratch.program->mainWindow().findChild<QWidget*>(QLatin1String(name));
            return look.pixelColor(
                light->mapTo(&scratch.program->mainWindow(), light->rect().center()));
        };
        QVERIFY(centre("shLED0") != centre("shLED1"));  // both clicks shown

        // A mouse click after the hold paints at once again.
        const int painted = paints.count;  // the grab painted too
        scratch.program->core().Click(0, ActionSource::Mouse);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(paints.count, painted + 1);
    }

    void aFloodOfClicksRepaintsAtMostOncePerEventLoopTurn() {
        // Another client sends 201 clicks on a toggle bit without waiting for
        // the replies; the indicator is painted at most once for each time
        // the event loop comes round, however many clicks that turn handled.
        ProgramInScratchDir scratch;
        WriteSettingsFile(ConfigFile().Mode(0, 1));
        StartAndActivate(*scratch.program);
        QTRY_VERIFY(scratch.program->control() != nullptr);
        const QString owned = scratch.program->control()->busName();
        QTest::qWait(50);  // the window's own first paints are done

        PaintCounter paints;
        scratch.program->mainWindow()
            .findChild<QWidget*>(QStringLiteral("shLED0"))
            ->installEventFilter(&paints);
        int turns = 0;
        const QMetaObject::Connection turn =
            connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                    [&turns] { ++turns; });
        constexpr int kClicks = 201;
        std::atomic<bool> done{false};
        std::thread client([owned, &done] {
            QDBusConnection bus =
                QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("flood"));
            for (int i = 0; i < kClicks; ++i)
                bus.call(ControlCall(owned, QStringLiteral("Click"), {0}), QDBus::NoBlock);
            // Answered after every click before it.
            bus.call(ControlCall(owned, QStringLiteral("GetLevels"), {}), QDBus::Block, 20000);
            done = true;
        });
        const bool finished = QTest::qWaitFor([&done] { return done.load(); }, 30000);
        client.join();
        QDBusConnection::disconnectFromBus(QStringLiteral("flood"));
        QVERIFY(finished);
        QTest::qWait(5);  // the last repaint, held a moment after the last click
        disconnect(turn);
        QVERIFY(scratch.port.line(0));  // an odd number of toggles, each one done
        QVERIFY2(paints.count >= 1 && paints.count <= turns,
                 qPrintable(QStringLiteral("%1 paints in %2 turns").arg(paints.count).arg(turns)));
    }
};

}  // namespace ostrel::testing

QTEST_MAIN(ostrel::testing::ProgramControlTest)
#include "program_control_test.moc"
