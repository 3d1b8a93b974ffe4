// File > Exit ends the event loop at once: no close event, the port is not
// let go of first, the lines keep their levels. (Its own executable: after
// QCoreApplication::exit() no event loop of the process runs again.)

#include <QAction>
#include <QEventLoop>
#include <QtTest>

#include "test_support.h"
#include "ui/main/main_window.h"

using namespace ostrel;
using namespace ostrel::test;

class ExitTest : public QObject {
    Q_OBJECT

private slots:
    void exitEndsTheProgramWithoutTheUnload() {
        ScratchCurrentDir dir;
        QVERIFY(dir.isValid());
        Settings s;
        s.modes[0] = 1;
        WriteSettingsFile(s);
        auto log = std::make_shared<PortLog>();
        const auto program = RecordingProgram(log);
        QVERIFY(program->Start());
        MainWindow& w = program->mainWindow();
        Settle();
        QTest::mouseClick(Child<QPushButton>(&w, QStringLiteral("cmdBit0")), Qt::LeftButton);
        QVERIFY(log->line(0));
        const std::size_t before = log->calls.size();

        QEventLoop loop;  // stands for the program's event loop
        QTimer::singleShot(0, &w, [&] { Child<QAction>(&w, QStringLiteral("mExit"))->trigger(); });
        QCOMPARE(loop.exec(), 0);

        QVERIFY(w.isVisible());   // no close event ran
        QCOMPARE(log->alive, 1);  // the port was not let go of
        QCOMPARE(log->calls.size(), before);
        QVERIFY(log->line(0));
    }
};

QTEST_MAIN(ExitTest)
#include "exit_test.moc"
