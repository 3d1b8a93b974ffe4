// The setup window together with the main window: a confirmed setup takes
// effect when Main becomes active again, Close still restarts Main, and a
// setup window outliving Main still writes the file.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

#include "base/runtime_error.h"
#include "ports/simulated/simulated_port.h"
#include "tests/ui/setup_test_support.h"
#include "ui/error_boundary.h"
#include "ui/indicator_light.h"
#include "ui/main_window.h"
#include "ui/setup_window.h"

namespace ostrel::testing {

namespace {

// Port 888, style 0; bit 0 toggles, bit 1 momentary, the rest do nothing.
const QByteArray kSettings =
    "888\r\n"
    "None\r\nToggle\r\nMomentary\r\nLatched\r\nSwitch 1\r\nSwitch 2\r\nSwitch 3\r\nSwitch 4\r\n"
    "Plain\r\nNames\r\nPictures\r\nColours\r\n"
    " 0 \r\n"
    " 1 \r\nLamp\r\n 2 \r\nFan\r\n 0 \r\nB2\r\n 0 \r\nB3\r\n"
    " 0 \r\nB4\r\n 0 \r\nB5\r\n 0 \r\nB6\r\n 0 \r\nB7\r\n";

}  // namespace

class SetUpWithMainTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void confirmTakesEffectWhenMainIsActiveAgain();
    void closeWritesNothingButMainStillRestarts();
    void setUpOutlivingMainStillWrites();

private:
    SetUpWindow* OpenSetUpFromMain();
    QPushButton* Bit(int bit) {
        return m_main->findChild<QPushButton*>(QStringLiteral("cmdBit%1").arg(bit));
    }
    IndicatorLight* Light(int bit) {
        return m_main->findChild<IndicatorLight*>(QStringLiteral("shLED%1").arg(bit));
    }

    std::unique_ptr<ScratchCurrentDir> m_dir;
    std::unique_ptr<Program> m_program;
    MainWindow* m_main = nullptr;
    QStringList m_messages;
};

void SetUpWithMainTest::init() {
    m_dir = std::make_unique<ScratchCurrentDir>();
    QVERIFY(m_dir->isValid());
    WriteFile(kSettings);
    const std::string ports = (m_dir->path() + QStringLiteral("/ports")).toStdString();
    m_program = std::make_unique<Program>(
        ProgramOptions{}, [ports] { return std::make_unique<SimulatedPort>(ports); });
    m_program->errorBoundary().setHandler([](const RuntimeError& error) {
        QFAIL(qPrintable(QString::fromStdString(error.detail())));
    });
    m_main = &m_program->mainWindow();
    QVERIFY(m_program->Start());
    QTRY_VERIFY(QApplication::activeWindow() == m_main);
    QCOMPARE(Bit(0)->text(), QStringLiteral("Lamp"));
    m_messages.clear();
}

void SetUpWithMainTest::cleanup() {
    m_main = nullptr;
    m_program.reset();
    WaitForQueuedEvents();
    m_dir.reset();
}

SetUpWindow* SetUpWithMainTest::OpenSetUpFromMain() {
    m_main->findChild<QAction*>(QStringLiteral("mSetUp"))->trigger();
    SetUpWindow* window = OpenSetUpWindows().value(0, nullptr);
    if (window != nullptr) {
        window->setMessageBoxFunction(
            [this](QWidget*, QMessageBox::Icon, const QString& text) { m_messages << text; });
        window->activateWindow();
        if (!QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }))
            qFatal("the setup window never became the active window");
    }
    return window;
}

void SetUpWithMainTest::confirmTakesEffectWhenMainIsActiveAgain() {
    SetUpWindow* window = OpenSetUpFromMain();
    QVERIFY(window != nullptr);
    QVERIFY(QApplication::activeWindow() == window);  // Main has been left

    window->findChild<QComboBox*>(QStringLiteral("cmbVisMode"))->setCurrentIndex(1);
    QLineEdit* caption = window->findChild<QLineEdit*>(QStringLiteral("txtMode0"));
    caption->selectAll();
    QTest::keyClicks(caption, "Siren");
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cmdSave")), Qt::LeftButton);
    QTRY_VERIFY(QApplication::activeWindow() == m_main);
    QTRY_VERIFY(OpenSetUpWindows().isEmpty());

    QVERIFY(m_messages.isEmpty());
    QCOMPARE(Bit(0)->text(), QStringLiteral("Siren"));
    auto* name = m_main->findChild<QLabel*>(QStringLiteral("lbl0"));
    QVERIFY(name->isVisible());
    QCOMPARE(name->text(), QStringLiteral("Toggle"));
}

void SetUpWithMainTest::closeWritesNothingButMainStillRestarts() {
    QTest::mouseClick(Bit(0), Qt::LeftButton);  // bit 0 toggles high
    QVERIFY(Light(0)->isOn());

    SetUpWindow* window = OpenSetUpFromMain();
    QVERIFY(window != nullptr);
    QLineEdit* caption = window->findChild<QLineEdit*>(QStringLiteral("txtMode0"));
    caption->selectAll();
    QTest::keyClicks(caption, "Other");
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cmdClose")), Qt::LeftButton);
    QTRY_VERIFY(QApplication::activeWindow() == m_main);

    QCOMPARE(ReadFile(), kSettings);
    QVERIFY(!Light(0)->isOn());  // the start-up drove every line low
    QCOMPARE(Bit(0)->text(), QStringLiteral("Lamp"));
}

void SetUpWithMainTest::setUpOutlivingMainStillWrites() {
    QPointer<SetUpWindow> window(OpenSetUpFromMain());
    QVERIFY(window != nullptr);
    m_main->close();
    WaitForQueuedEvents();
    QVERIFY(!window.isNull());

    window->findChild<QComboBox*>(QStringLiteral("cmbSetLPT"))->setCurrentIndex(1);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cmdSave")), Qt::LeftButton);
    QTRY_VERIFY(window.isNull());
    QVERIFY(m_messages.isEmpty());
    QByteArray expected = kSettings;
    expected.replace(0, 3, "632");
    QCOMPARE(ReadFile(), expected);
    QVERIFY(m_main->isHidden());  // no start-up brought Main back
    QCOMPARE(Bit(0)->text(), QStringLiteral("Lamp"));
}

}  // namespace ostrel::testing

QTEST_MAIN(ostrel::testing::SetUpWithMainTest)
#include "setup_with_main_test.moc"
