// A press on a bit button that brings the program back to Main from the
// setup or about window: the activation's start-up runs first, then the
// press, and the activation that the window system reports afterwards runs
// no second start-up; the held line stays high until the button comes up.

#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <algorithm>

#include "tests/ui/test_support.h"
#include "ui/bit_button.h"
#include "ui/main_window.h"

namespace ostrel::testing {

class PressActivationTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ProgramInScratchDir> m_s;

    // The index of the last timeline entry that is `what`, or -1.
    std::ptrdiff_t LastIndexOf(const std::string& what) const {
        const auto& t = m_s->port.timeline;
        for (std::size_t i = t.size(); i-- > 0;) {
            if (t[i] == what)
                return static_cast<std::ptrdiff_t>(i);
        }
        return -1;
    }

private slots:
    void init() {
        m_s = std::make_unique<ProgramInScratchDir>();
        QVERIFY(m_s->dir.isValid());
    }
    void cleanup() { m_s.reset(); }

    void pressThatReturnsToMainRunsTheStartUpFirst_data() {
        QTest::addColumn<QString>("from");
        QTest::newRow("from the about window") << "about";
        QTest::newRow("from the setup window") << "setup";
    }

    void pressThatReturnsToMainRunsTheStartUpFirst() {
        QFETCH(QString, from);
        WriteSettingsFile(ConfigFile().Modes({1, 2, 0, 0, 0, 0, 0, 0}));
        QVERIFY(m_s->program->Start());
        MainWindow& w = m_s->program->mainWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), w.windowHandle());
        auto* toggle = w.findChild<BitButton*>(QStringLiteral("cmdBit0"));
        auto* momentary = w.findChild<BitButton*>(QStringLiteral("cmdBit1"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(m_s->port.line(0));

        if (from == "about")
            m_s->program->OpenAbout();
        else
            m_s->program->OpenSetUp();
        QWidget* other = from == "about" ? static_cast<QWidget*>(m_s->program->aboutWindow())
                                         : m_s->program->setUpWindow();
        QVERIFY(other != nullptr);
        QTRY_COMPARE(QGuiApplication::focusWindow(), other->windowHandle());
        const int instances = m_s->port.hw.instancesMade;

        // The press arrives while the other window is still the active one.
        QTest::mousePress(momentary, Qt::LeftButton);
        QCOMPARE(m_s->port.hw.instancesMade, instances + 1);  // the start-up ran
        QVERIFY(!m_s->port.line(0));                          // and dropped the toggle
        QVERIFY(m_s->port.line(1));                           // then the press
        QVERIFY(LastIndexOf("new " + std::to_string(instances + 1)) < LastIndexOf("set 1"));

        // The activation that follows is the same one: no second start-up.
        QTRY_COMPARE(QGuiApplication::focusWindow(), w.windowHandle());
        WaitForQueuedEvents();
        QCOMPARE(m_s->port.hw.instancesMade, instances + 1);
        QVERIFY(m_s->port.line(1));
        QTest::mouseRelease(momentary, Qt::LeftButton);
        QVERIFY(!m_s->port.line(1));
    }

    void aModalBoxOverMainEndsAHeldBit() {
        WriteSettingsFile(ConfigFile().Modes({0, 2, 0, 0, 0, 0, 0, 0}));
        QVERIFY(m_s->program->Start());
        MainWindow& w = m_s->program->mainWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), w.windowHandle());
        auto* momentary = w.findChild<BitButton*>(QStringLiteral("cmdBit1"));
        QTest::mousePress(momentary, Qt::LeftButton);
        QVERIFY(m_s->port.line(1));
        const std::size_t pressed = m_s->port.timeline.size();
        bool lowWhileUp = false;
        QTimer::singleShot(0, &w, [&] {
            lowWhileUp = !m_s->port.line(1);
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Ok)->click();
        });
        // A box the window system does not activate: only the block tells.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Ostrel"), QStringLiteral("box"),
                        QMessageBox::Ok, &w);
        box.setAttribute(Qt::WA_ShowWithoutActivating);
        box.exec();
        QVERIFY(lowWhileUp);
        QTest::mouseRelease(momentary, Qt::LeftButton);
        QCOMPARE(m_s->port.Count("clear 1", pressed), 1);  // the late release gives no more
    }

    void pressInTheActiveMainRunsNoStartUp() {
        WriteSettingsFile(ConfigFile().Modes({0, 2, 0, 0, 0, 0, 0, 0}));
        QVERIFY(m_s->program->Start());
        MainWindow& w = m_s->program->mainWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), w.windowHandle());
        WaitForQueuedEvents();
        const int instances = m_s->port.hw.instancesMade;
        auto* momentary = w.findChild<BitButton*>(QStringLiteral("cmdBit1"));
        QTest::mousePress(momentary, Qt::LeftButton);
        QVERIFY(m_s->port.line(1));
        QTest::mouseRelease(momentary, Qt::LeftButton);
        QCOMPARE(m_s->port.hw.instancesMade, instances);
    }
};

}  // namespace ostrel::testing

QTEST_MAIN(ostrel::testing::PressActivationTest)
#include "press_activation_test.moc"
