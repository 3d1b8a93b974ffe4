// The bit buttons without a mouse and the indicators for assistive
// technology: Space is one click whatever the keyboard repeats and never a
// press (a momentary line stays low), Space down when the focus moves on
// ends there without its click, and each indicator has a name and an on/off
// state whose changes are announced.
// Runs on an X server with an accessibility bus (a11y_session.sh), where the
// announcements are delivered as they would be to a screen reader.

#include <QAccessible>
#include <QtTest>

#include "tests/ui/test_support.h"
#include "ui/bit_button.h"
#include "ui/indicator_light.h"
#include "ui/main_window.h"

namespace ostrel::testing {

namespace {

std::vector<QString>* g_announced = nullptr;

void RecordAnnouncement(QAccessibleEvent* event) {
    if (g_announced == nullptr || event->object() == nullptr)
        return;
    const QString who = event->object()->objectName();
    if (event->type() == QAccessible::StateChanged &&
        static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().checked)
        g_announced->push_back(who + QStringLiteral(" checked"));
    if (event->type() == QAccessible::ValueChanged)
        g_announced->push_back(
            who + QStringLiteral(" ") +
            static_cast<QAccessibleValueChangeEvent*>(event)->value().toString());
}

// A key event as the platform sends it, `repeat` marked or not.
void SendKey(QWidget* to, QEvent::Type type, bool repeat) {
    QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), repeat);
    QApplication::sendEvent(to, &event);
}

}  // namespace

class KeyboardAccessTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ScratchCurrentDir> m_dir;
    RecordedPort m_port;
    std::unique_ptr<Program> m_program;

    MainWindow* Launch(const std::array<int, kBitCount>& modes) {
        WriteSettingsFile(ConfigFile().Modes(modes));
        return StartAndActivate(*m_program);
    }
    static BitButton* Bit(MainWindow* w, int i) {
        return Child<BitButton>(w, QStringLiteral("cmdBit%1").arg(i));
    }

private slots:
    void init() {
        m_dir = std::make_unique<ScratchCurrentDir>();
        QVERIFY(m_dir->isValid());
        m_program = RecordingProgram(m_port);
    }
    void cleanup() {
        m_program.reset();
        WaitForQueuedEvents();
        m_dir.reset();
    }

    void spaceIsOneClickWhateverTheRepeats() {
        MainWindow* w = Launch({1, 2, 0, 0, 0, 0, 0, 0});
        for (const int bit : {0, 1}) {
            BitButton* button = Bit(w, bit);
            button->setFocus();
            QSignalSpy clicks(button, &QPushButton::clicked);
            QSignalSpy presses(button, &BitButton::bitPressed);
            const std::size_t start = m_port.timeline.size();

            SendKey(button, QEvent::KeyPress, false);
            QVERIFY(button->isDown());
            // Repeats as the platform may give them: marked as repeats, in
            // release-press pairs, or as plain presses.
            for (int i = 0; i < 3; ++i) {
                SendKey(button, QEvent::KeyRelease, true);
                SendKey(button, QEvent::KeyPress, true);
                SendKey(button, QEvent::KeyPress, false);
            }
            QCOMPARE(m_port.Count("set " + std::to_string(bit), start), 0);
            QCOMPARE(clicks.count(), 0);

            SendKey(button, QEvent::KeyRelease, false);
            QCOMPARE(clicks.count(), 1);
            QCOMPARE(presses.count(), 0);
            QVERIFY(!button->isDown());
            // The toggle bit toggled once; the momentary bit made no write.
            QCOMPARE(m_port.Count("set " + std::to_string(bit), start), bit == 0 ? 1 : 0);
            QCOMPARE(m_port.line(bit), bit == 0);
        }
    }

    void spaceDownEndsWhenTheFocusMovesOrMainLosesIt_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Tab to the next button") << "tab";
        QTest::newRow("the program loses the focus") << "outside";
    }

    void spaceDownEndsWhenTheFocusMovesOrMainLosesIt() {
        QFETCH(QString, how);
        MainWindow* w = Launch({1, 0, 0, 0, 0, 0, 0, 0});
        BitButton* button = Bit(w, 0);
        button->setFocus();
        QSignalSpy clicks(button, &QPushButton::clicked);
        const std::size_t start = m_port.timeline.size();
        SendKey(button, QEvent::KeyPress, false);
        QVERIFY(button->isDown());
        if (how == "tab")
            Bit(w, 1)->setFocus(Qt::TabFocusReason);
        else
            emit qApp->focusWindowChanged(nullptr);
        WaitForQueuedEvents();
        QVERIFY(!button->isDown());
        // Its real release later gives no click.
        SendKey(button, QEvent::KeyRelease, false);
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(m_port.Count("set 0", start), 0);
        QVERIFY(!m_port.line(0));
    }

    void indicatorsHaveANameAndAnAnnouncedState() {
        // The program joins the accessibility bus asynchronously, once its event loop runs.
        QTRY_VERIFY2_WITH_TIMEOUT(QAccessible::isActive(),
                                  "no accessibility bus: run through a11y_session.sh", 10000);
        const QAccessible::UpdateHandler previous =
            QAccessible::installUpdateHandler(RecordAnnouncement);
        std::vector<QString> announced;
        g_announced = &announced;

        MainWindow* w = Launch({1, 0, 0, 0, 0, 0, 0, 0});
        for (int i = 0; i < 8; ++i) {
            auto* light = Child<IndicatorLight>(w, QStringLiteral("shLED%1").arg(i));
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(light);
            QVERIFY(face != nullptr);
            QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Line %1").arg(i));
            QCOMPARE(face->role(), QAccessible::CheckBox);
            QVERIFY(face->state().checkable);
            QVERIFY(face->state().readOnly);
            QVERIFY(!face->state().checked);
            QCOMPARE(face->text(QAccessible::Value), QStringLiteral("off"));
        }
        auto* light = Child<IndicatorLight>(w, QStringLiteral("shLED0"));
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(light);
        announced.clear();
        QTest::mouseClick(Bit(w, 0), Qt::LeftButton);  // toggles line 0 on
        QVERIFY(face->state().checked);
        QCOMPARE(face->text(QAccessible::Value), QStringLiteral("on"));
        QCOMPARE(announced, (std::vector<QString>{"shLED0 checked", "shLED0 on"}));
        announced.clear();
        QTest::mouseClick(Bit(w, 0), Qt::LeftButton);
        QCOMPARE(announced, (std::vector<QString>{"shLED0 checked", "shLED0 off"}));

        g_announced = nullptr;
        QAccessible::installUpdateHandler(previous);
    }
};

}  // namespace ostrel::testing

QTEST_MAIN(ostrel::testing::KeyboardAccessTest)
#include "keyboard_access_test.moc"
