// The window program with a line policy: its start-up at launch and at each
// activation keeps a remembered line and a high line as they are (no write
// lowers them), and an active-low line's indicator shows its state, not its
// wire.

#include <QtTest>

#include <string>

#include "tests/support/temp_dir.h"
#include "tests/ui/test_support.h"
#include "ui/bit_button.h"
#include "ui/main_window.h"

namespace ostrel::testing {

class LinePolicyWindowTest : public QObject {
    Q_OBJECT

private slots:
    void theWindowsStartUpsKeepTheNamedLines() {
        ScratchCurrentDir dir;
        QVERIFY(dir.isValid());
        RecordedPort port;
        port.hw.id = "board1";  // the same device at every start-up, as a real port is
        WriteSettingsFile(ConfigFile().Modes({1, 1, 1, 0, 0, 0, 0, 0}));
        WriteBytes("lines.conf",
                   "line.0.at_start = last\nline.1.at_start = high\nline.2.active_low = yes\n");
        ProgramOptions options;
        options.linesPath = "lines.conf";
        options.stateHome = QDir::currentPath().toStdString() + "/state";
        {
            Program program(options, port.Maker());
            MainWindow* w = StartAndActivate(program);
            QVERIFY(port.line(1));
            QCOMPARE(port.Count("clear 1"), 0);
            // Active-low line 2 is off: its wire high, its indicator dark.
            QVERIFY(port.line(2));
            QCOMPARE(program.core().indicators()[2], std::int16_t(0));
            QTest::mouseClick(w->findChild<BitButton*>(QStringLiteral("cmdBit0")), Qt::LeftButton);
            QTest::mouseClick(w->findChild<BitButton*>(QStringLiteral("cmdBit2")), Qt::LeftButton);
            QVERIFY(port.line(0));
            QVERIFY(!port.line(2));
            QCOMPARE(program.core().indicators()[2], std::int16_t(1));
            const std::size_t from = port.timeline.size();
            // Away and back: the activation's start-up keeps line 0 and line 1.
            program.OpenAbout();
            QTRY_COMPARE(QGuiApplication::focusWindow(), program.aboutWindow()->windowHandle());
            program.aboutWindow()->close();
            QTRY_COMPARE(QGuiApplication::focusWindow(), w->windowHandle());
            QTRY_VERIFY(port.hw.instancesMade >= 3);
            QCOMPARE(port.Count("clear 0", from), 0);
            QCOMPARE(port.Count("clear 1", from), 0);
            QVERIFY(port.line(0) && port.line(1));
            QVERIFY(port.line(2));  // line 2 names no start: off again, its wire high
        }
        WaitForQueuedEvents();
    }
};

}  // namespace ostrel::testing

QTEST_MAIN(ostrel::testing::LinePolicyWindowTest)
#include "line_policy_window_test.moc"
