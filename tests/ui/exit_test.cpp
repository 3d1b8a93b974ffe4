// File > Exit ends the event loop at once: no close event, the port is not
// let go of first, the lines keep their levels. (Its own executable: after
// QCoreApplication::exit() no event loop of the process runs again.)

#include <QAction>
#include <QEventLoop>
#include <QtTest>

#include "tests/ui/test_support.h"
#include "ui/main_window.h"

namespace ostrel::testing {

class ExitTest : public QObject {
    Q_OBJECT

private slots:
    void exitEndsTheProgramWithoutLettingGoOfThePort() {
        ScratchCurrentDir dir;
        QVERIFY(dir.isValid());
        WriteSettingsFile(ConfigFile().Mode(0, 1));
        RecordedPort port;
        const auto program = RecordingProgram(port);
        QVERIFY(program->Start());
        MainWindow& w = program->mainWindow();
        QTRY_COMPARE(port.hw.instancesMade,
                     2);  // the start-up at launch and at the first activation
        QTest::mouseClick(Child<QPushButton>(&w, QStringLiteral("cmdBit0")), Qt::LeftButton);
        QVERIFY(port.line(0));
        const int before = port.hw.portCalls;

        QEventLoop loop;  // stands for the program's event loop
        QTimer::singleShot(0, &w, [&] { Child<QAction>(&w, QStringLiteral("mExit"))->trigger(); });
        QCOMPARE(loop.exec(), 0);

        QVERIFY(w.isVisible());               // no close event ran
        QCOMPARE(port.hw.instancesAlive, 1);  // the port was not let go of
        QCOMPARE(port.hw.portCalls, before);
        QVERIFY(port.line(0));
    }
};

}  // namespace ostrel::testing

QTEST_MAIN(ostrel::testing::ExitTest)
#include "exit_test.moc"
