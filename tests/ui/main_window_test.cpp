// The main window on the offscreen platform: what a start-up paints, how the
// bit buttons reach the engine, the activation rule, the indicators, the
// release of a held bit when the window loses it, and closing the window.

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTextBrowser>
#include <QWindow>
#include <QtTest>

#include <algorithm>

#include "tests/ui/test_support.h"
#include "ui/about_window.h"
#include "ui/bit_button.h"
#include "ui/error_boundary.h"
#include "ui/help_viewer.h"
#include "ui/indicator_light.h"
#include "ui/main_window.h"
#include "ui/program_windows.h"

namespace ostrel::testing {

namespace {

const QColor kWindowColour(0, 192, 192);
const QColor kGreen(0, 255, 0);

QColor ButtonFace() {
    return QApplication::palette().color(QPalette::Button);
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ProgramInScratchDir> m_s;

    MainWindow* Launch() { return StartAndActivate(*m_s->program); }
    void SetRuntimeErrorHandler(RuntimeErrorHandler handler) {
        m_s->program->errorBoundary().setHandler(std::move(handler));
    }
    QTextBrowser* HelpViewer() const { return m_s->program->helpViewer().window(); }
    QWidget* OpenAboutWindow() const { return m_s->program->aboutWindow(); }

    static BitButton* Bit(MainWindow& w, int i) {
        return Child<BitButton>(&w, QStringLiteral("cmdBit%1").arg(i));
    }
    static QLabel* Label(MainWindow& w, int i) {
        return Child<QLabel>(&w, QStringLiteral("lbl%1").arg(i));
    }
    static QLabel* Picture(MainWindow& w, int i) {
        return Child<QLabel>(&w, QStringLiteral("pct%1").arg(i));
    }
    static IndicatorLight* Light(MainWindow& w, int i) {
        return Child<IndicatorLight>(&w, QStringLiteral("shLED%1").arg(i));
    }
    static void Trigger(MainWindow& w, const char* name) {
        Child<QAction>(&w, QString::fromLatin1(name))->trigger();
        WaitForQueuedEvents();
    }
    QWidget* OpenAboutFrom(MainWindow& w) {
        Trigger(w, "xAbout");
        QWidget* about = OpenAboutWindow();
        if (about == nullptr)
            qFatal("no about window");
        if (!QTest::qWaitFor(
                [about] { return QGuiApplication::focusWindow() == about->windowHandle(); }))
            qFatal("the about window never became the focus window");
        return about;
    }
    void CloseAbout() {
        QWidget* about = OpenAboutWindow();
        QVERIFY(about != nullptr);
        QTest::mouseClick(Child<QPushButton>(about, QStringLiteral("cmdClose")), Qt::LeftButton);
        // The program hands the activation back to Main, which runs the start-up.
        MainWindow* main = &m_s->program->mainWindow();
        QVERIFY(QTest::qWaitFor(
            [main] { return QGuiApplication::focusWindow() == main->windowHandle(); }));
    }

private slots:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    void init() {
        m_s = std::make_unique<ProgramInScratchDir>();
        QVERIFY(m_s->dir.isValid());
    }

    void cleanup() { m_s.reset(); }

    void windowHasTheControlsAndLookOfMain() {
        WriteSettingsFile();
        auto w = Launch();
        QCOMPARE(w->objectName(), QStringLiteral("Main"));
        QCOMPARE(w->centralWidget()->size(), QSize(342, 86));
        QCOMPARE(w->minimumSize(), w->maximumSize());
        const Qt::WindowFlags flags = w->windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);

        for (int i = 0; i < 8; ++i) {
            QCOMPARE(Bit(*w, i)->property("index").toInt(), i);
            QCOMPARE(Light(*w, i)->property("index").toInt(), i);
            QCOMPARE(Label(*w, i)->property("index").toInt(), i);
            QCOMPARE(Picture(*w, i)->property("index").toInt(), i);
            QCOMPARE(Bit(*w, i)->isVisible(), i < 6);
            QCOMPARE(Light(*w, i)->isVisible(), i < 6);
            QVERIFY(!Bit(*w, i)->autoDefault() && !Bit(*w, i)->isDefault());
        }
        // Positions of column 3, in pixels of the client area.
        QCOMPARE(Bit(*w, 3)->geometry(), QRect(176, 24, 49, 25));
        QCOMPARE(Light(*w, 3)->geometry(), QRect(192, 8, 17, 9));
        QCOMPARE(Label(*w, 3)->geometry(), QRect(176, 56, 49, 17));
        QCOMPARE(Picture(*w, 3)->geometry(), QRect(176, 56, 47, 25));

        QCOMPARE(QApplication::focusWidget(), Bit(*w, 0));
        for (int i = 1; i <= 6; ++i) {  // Tab goes by bit number, past the hidden 6 and 7
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), Bit(*w, i % 6));
        }

        const QFont font = Bit(*w, 0)->font();
        QVERIFY(font.bold());
        QCOMPARE(font.pointSizeF(), 8.25);

        // Menus: the names and texts, no shortcuts and no access keys.
        struct Item {
            const char* name;
            const char* text;
        };
        for (const Item& item : {Item{"mSetUp", "SetUp"}, Item{"mExit", "Exit"},
                                 Item{"xHelp", "Help"}, Item{"xAbout", "About"}}) {
            auto* action = Child<QAction>(w, QString::fromLatin1(item.name));
            QCOMPARE(action->text(), QString::fromLatin1(item.text));
            QVERIFY(action->shortcut().isEmpty());
        }
        QCOMPARE(Child<QMenu>(w, QStringLiteral("mFile"))->title(), QStringLiteral("File"));
        QCOMPARE(Child<QMenu>(w, QStringLiteral("xInfo"))->title(), QStringLiteral("?"));

        const QImage client = w->centralWidget()->grab().toImage();
        QCOMPARE(client.pixelColor(2, 2), kWindowColour);
    }

    void startUpPaintsTheStyle_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("labelShown");
        QTest::addColumn<QString>("labelText");
        QTest::addColumn<bool>("pictureShown");
        QTest::addColumn<QSize>("pictureSize");  // empty: an empty box
        QTest::addColumn<QColor>("colour");      // invalid: the button face

        const QColor face;
        QTest::newRow("plain shows the button alone")
            << 0 << 1 << false << QString() << false << QSize() << face;
        QTest::newRow("mode names show the mode's name")
            << 1 << 2 << true << QStringLiteral("Momentary") << false << QSize() << face;
        QTest::newRow("pictures show the switch for toggle")
            << 2 << 1 << false << QString() << true << QSize(45, 22) << face;
        QTest::newRow("pictures show the button for latched")
            << 2 << 3 << false << QString() << true << QSize(45, 20) << face;
        QTest::newRow("pictures show the selector for group 4")
            << 2 << 7 << false << QString() << true << QSize(45, 27) << face;
        QTest::newRow("pictures with mode 0 show an empty box")
            << 2 << 0 << false << QString() << true << QSize() << face;
        QTest::newRow("colours paint toggle pale yellow")
            << 3 << 1 << false << QString() << false << QSize() << QColor(255, 255, 128);
        QTest::newRow("colours paint mode 7 like mode 3")
            << 3 << 7 << false << QString() << false << QSize() << QColor(255, 128, 255);
        QTest::newRow("colours paint mode 3 pink")
            << 3 << 3 << false << QString() << false << QSize() << QColor(255, 128, 255);
        QTest::newRow("colours leave mode 0 the button face")
            << 3 << 0 << false << QString() << false << QSize() << face;
        QTest::newRow("style 9 behaves as plain")
            << 9 << 4 << false << QString() << false << QSize() << face;
        QTest::newRow("mode 9 under mode names: an empty label")
            << 1 << 9 << true << QString() << false << QSize() << face;
        QTest::newRow("mode 9 under pictures: an empty box")
            << 2 << 9 << false << QString() << true << QSize() << face;
        QTest::newRow("mode 9 under colours: the button face")
            << 3 << 9 << false << QString() << false << QSize() << face;
        QTest::newRow("mode -1 under colours: the button face")
            << 3 << -1 << false << QString() << false << QSize() << face;
    }

    void startUpPaintsTheStyle() {
        QFETCH(int, style);
        QFETCH(int, mode);
        QFETCH(bool, labelShown);
        QFETCH(QString, labelText);
        QFETCH(bool, pictureShown);
        QFETCH(QSize, pictureSize);
        QFETCH(QColor, colour);

        ConfigFile s;
        s.Style(style);
        s.Mode(1, mode);
        s.Caption(1, "Pump");
        WriteSettingsFile(s);
        auto w = Launch();

        QCOMPARE(Bit(*w, 1)->text(), QStringLiteral("Pump"));
        QCOMPARE(Label(*w, 1)->isVisible(), labelShown);
        if (labelShown) {
            // The whole name, or (too wide for the label) its start and "…"
            // with the whole name as the description.
            const QString shown = Label(*w, 1)->text();
            QCOMPARE(shown.endsWith(QChar(0x2026)) ? Label(*w, 1)->accessibleDescription() : shown,
                     labelText);
        }
        QCOMPARE(Picture(*w, 1)->isVisible(), pictureShown);
        if (pictureShown) {
            const QPixmap picture = Picture(*w, 1)->pixmap();
            QCOMPARE(picture.isNull(), pictureSize.isEmpty());
            if (!picture.isNull()) {
                QCOMPARE(picture.deviceIndependentSize().toSize(), pictureSize);
                // Unscaled from the top-left corner: black strokes on white.
                const QImage shown = Picture(*w, 1)->grab().toImage();
                bool dark = false;
                for (int y = 0; y < 20 && !dark; ++y) {
                    for (int x = 0; x < 45 && !dark; ++x)
                        dark = shown.pixelColor(x, y).value() < 64;
                }
                QVERIFY2(dark, "the picture shows");
            } else {
                const QImage shown = Picture(*w, 1)->grab().toImage();
                QCOMPARE(shown.pixelColor(20, 12), QApplication::palette().color(QPalette::Base));
            }
        }
        const QColor expected = colour.isValid() ? colour : ButtonFace();
        QCOMPARE(Bit(*w, 1)->backColour(), expected);
        // The colour really shows on the button, not only in its palette.
        QCOMPARE(Bit(*w, 1)->grab().toImage().pixelColor(2, 12), expected);
        // The neighbour in mode 0 keeps the button face whatever the style.
        QCOMPARE(Bit(*w, 2)->grab().toImage().pixelColor(2, 12), ButtonFace());
    }

    void captionIsShownAsItIsWithoutAccessKey() {
        ConfigFile s;
        s.Caption(0, "A&B");
        WriteSettingsFile(s);
        auto w = Launch();
        QVERIFY(QKeySequence::mnemonic(Bit(*w, 0)->text()).isEmpty());
        QCOMPARE(Bit(*w, 0)->text().replace(QStringLiteral("&&"), QStringLiteral("&")),
                 QStringLiteral("A&B"));
    }

    void labelsGoWhenTheStyleChangesToPlain() {
        ConfigFile s;
        s.Style(1);
        s.Modes({1, 2, 3, 0, 4, 4, 0, 0});
        WriteSettingsFile(s);
        auto w = Launch();
        for (int i = 0; i < 6; ++i)
            QVERIFY(Label(*w, i)->isVisible());

        s.Style(0);
        WriteSettingsFile(s);  // as Confirm in the setup window would
        OpenAboutFrom(*w);
        CloseAbout();
        for (int i = 0; i < 8; ++i)
            QVERIFY(!Label(*w, i)->isVisible());
    }

    void buttonEventsReachTheEngine_data() {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("left click: press, release, click")
            << "left" << QStringList{"press", "release", "click"};
        QTest::newRow("right click: press and release, no click")
            << "right" << QStringList{"press", "release"};
        QTest::newRow("middle click: press and release, no click")
            << "middle" << QStringList{"press", "release"};
        QTest::newRow("left released off the button: press and release, no click")
            << "left-off" << QStringList{"press", "release"};
        QTest::newRow("Space: click only") << "space" << QStringList{"click"};
        QTest::newRow("Enter: click only") << "enter" << QStringList{"click"};
    }

    void buttonEventsReachTheEngine() {
        QFETCH(QString, gesture);
        QFETCH(QStringList, events);
        WriteSettingsFile();
        auto w = Launch();
        BitButton* button = Bit(*w, 2);
        QStringList seen;
        connect(button, &BitButton::bitPressed, this, [&] { seen << "press"; });
        connect(button, &BitButton::bitReleased, this, [&] { seen << "release"; });
        connect(button, &QPushButton::clicked, this, [&] { seen << "click"; });

        const QPoint centre = button->rect().center();
        if (gesture == "left")
            QTest::mouseClick(button, Qt::LeftButton, {}, centre);
        if (gesture == "right")
            QTest::mouseClick(button, Qt::RightButton, {}, centre);
        if (gesture == "middle")
            QTest::mouseClick(button, Qt::MiddleButton, {}, centre);
        if (gesture == "left-off") {
            QTest::mousePress(button, Qt::LeftButton, {}, centre);
            QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(200, 60));
        }
        if (gesture == "space" || gesture == "enter") {
            button->setFocus();
            QTest::keyClick(button, gesture == "space" ? Qt::Key_Space : Qt::Key_Return);
        }
        QCOMPARE(seen, events);
    }

    void buttonActionsDriveTheLines() {
        ConfigFile s;
        s.Modes({1, 2, 3, 0, 0, 0, 0, 0});
        WriteSettingsFile(s);
        auto w = Launch();

        // Momentary with the right button: high while held, low after.
        QTest::mousePress(Bit(*w, 1), Qt::RightButton);
        QVERIFY(m_s->port.line(1));
        QVERIFY(Light(*w, 1)->isOn());
        QTest::mouseRelease(Bit(*w, 1), Qt::RightButton);
        QVERIFY(!m_s->port.line(1));
        QVERIFY(!Light(*w, 1)->isOn());

        // A keyboard activation is a click only: neither Enter nor Space,
        // held or not, raises a momentary or a latched line or latches it.
        const std::size_t before = m_s->port.timeline.size();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
            for (const int bit : {1, 2}) {
                Bit(*w, bit)->setFocus();
                QTest::keyPress(Bit(*w, bit), key);
                QVERIFY(!m_s->port.line(bit));
                QTest::keyRelease(Bit(*w, bit), key);
            }
        }
        for (const char* call : {"set 1", "clear 1", "set 2", "clear 2"})
            QCOMPARE(m_s->port.Count(call, before), 0);
        QVERIFY(!Light(*w, 1)->isOn());
        QVERIFY(!Light(*w, 2)->isOn());

        // A toggle follows its clicks, keyboard or mouse.
        Bit(*w, 0)->setFocus();
        QTest::keyClick(Bit(*w, 0), Qt::Key_Space);
        QVERIFY(m_s->port.line(0));
        QTest::mouseClick(Bit(*w, 0), Qt::LeftButton);
        QVERIFY(!m_s->port.line(0));
    }

    void launchRunsTheStartUpTwice() {
        WriteSettingsFile();
        auto w = Launch();
        QCOMPARE(m_s->port.hw.instancesMade,
                 2);  // the start-up at launch and at the first activation
        w->activateWindow();
        WaitForQueuedEvents();
        QCOMPARE(m_s->port.hw.instancesMade, 2);
    }

    void returnFromAboutRerunsTheStartUpOnce() {
        ConfigFile s;
        s.Modes({1, 0, 4, 4, 0, 0, 0, 0});
        WriteSettingsFile(s);
        auto w = Launch();
        QTest::mouseClick(Bit(*w, 0), Qt::LeftButton);  // toggle on
        QTest::mouseClick(Bit(*w, 3), Qt::LeftButton);  // group 1 to its second member
        QVERIFY(m_s->port.line(0));
        QVERIFY(m_s->port.line(3) && !m_s->port.line(2));
        const int before = m_s->port.hw.instancesMade;

        QWidget* about = OpenAboutFrom(*w);
        QVERIFY(about->isVisible());
        QCOMPARE(m_s->port.hw.instancesMade, before);  // leaving Main starts nothing
        CloseAbout();

        QCOMPARE(m_s->port.hw.instancesMade, before + 1);
        QVERIFY(!m_s->port.line(0));                       // the toggled line dropped
        QVERIFY(m_s->port.line(2) && !m_s->port.line(3));  // the group back on its first member
        QVERIFY(!Light(*w, 0)->isOn());
        QVERIFY(Light(*w, 2)->isOn());
        QCOMPARE(QGuiApplication::focusWindow(), w->windowHandle());

        w->activateWindow();
        WaitForQueuedEvents();
        QCOMPARE(m_s->port.hw.instancesMade, before + 1);  // one start-up per return, never two
    }

    void closingASecondaryWindowHandsTheActivationToMain() {
        WriteSettingsFile();
        QWidget other;  // another of the program's windows, as the setup window is
        other.setObjectName(QStringLiteral("SetUp"));
        m_s->program->windows().AddSecondaryWindow(&other);
        auto w = Launch();
        other.show();
        other.activateWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), other.windowHandle());
        QWidget* about = OpenAboutFrom(*w);
        QCOMPARE(QGuiApplication::focusWindow(), about->windowHandle());
        const int before = m_s->port.hw.instancesMade;
        CloseAbout();
        QCOMPARE(QGuiApplication::focusWindow(), w->windowHandle());
        QCOMPARE(m_s->port.hw.instancesMade, before + 1);
        QVERIFY(other.isVisible());
    }

    void clickingIntoMainFromAnOpenAboutRerunsTheStartUp() {
        WriteSettingsFile();
        auto w = Launch();
        QWidget* about = OpenAboutFrom(*w);
        const int before = m_s->port.hw.instancesMade;
        w->activateWindow();
        QTRY_COMPARE(m_s->port.hw.instancesMade, before + 1);
        QVERIFY(about->isVisible());

        // Back and forth: each return is one start-up.
        about->activateWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), about->windowHandle());
        w->activateWindow();
        QTRY_COMPARE(m_s->port.hw.instancesMade, before + 2);
    }

    void comingFromOutsideTheProgramDoesNotRerunTheStartUp() {
        WriteSettingsFile();
        QFile help(QDir::current().filePath(QStringLiteral("ostrel.hlp")));
        QVERIFY(help.open(QIODevice::WriteOnly));
        help.write("<html><body><h1>Help</h1></body></html>");
        help.close();
        auto w = Launch();
        const int before = m_s->port.hw.instancesMade;

        // The program goes to the back and comes to the front again.
        emit qApp->focusWindowChanged(nullptr);
        emit qApp->focusWindowChanged(w->windowHandle());
        QCOMPARE(m_s->port.hw.instancesMade, before);

        // The help viewer stands for another application.
        Trigger(*w, "xHelp");
        QTRY_VERIFY(HelpViewer() != nullptr && HelpViewer()->isVisible());  // once parsed
        QTRY_COMPARE(QGuiApplication::focusWindow(), HelpViewer()->windowHandle());
        w->activateWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), w->windowHandle());
        QCOMPARE(m_s->port.hw.instancesMade, before);

        // From About through another application back to Main is a return.
        OpenAboutFrom(*w);
        emit qApp->focusWindowChanged(nullptr);
        w->activateWindow();
        QTRY_COMPARE(m_s->port.hw.instancesMade, before + 1);
    }

    void indicatorsShowTheStates() {
        ConfigFile s;
        s.Modes({0, 0, 4, 4, 0, 1, 0, 0});
        WriteSettingsFile(s);
        auto w = Launch();
        QTest::mouseClick(Bit(*w, 5), Qt::LeftButton);  // toggle bit 5 on
        const QImage client = w->centralWidget()->grab().toImage();
        for (int i = 0; i < 6; ++i) {
            const QPoint centre(24 + 56 * i + 8, 8 + 4);
            const bool lit = i == 2 || i == 5;
            QCOMPARE(Light(*w, i)->isOn(), lit);
            if (lit) {
                QCOMPARE(client.pixelColor(centre), kGreen);
            } else {
                QCOMPARE(client.pixelColor(centre), kWindowColour);
                // The border is there all the same.
                QVERIFY(client.pixelColor(centre.x(), 8).value() < 128);
            }
        }
    }

    void heldBitIsReleasedWhenMainLosesIt_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("how");
        QTest::newRow("momentary, another window of the program comes up") << 2 << "about";
        QTest::newRow("momentary, the program loses the focus") << 2 << "outside";
        QTest::newRow("latched, the program loses the focus") << 3 << "outside";
        QTest::newRow("momentary, Main is hidden") << 2 << "hide";
        QTest::newRow("momentary, Main is closed") << 2 << "close";
    }

    void heldBitIsReleasedWhenMainLosesIt() {
        QFETCH(int, mode);
        QFETCH(QString, how);
        ConfigFile s;
        s.Mode(1, mode);
        WriteSettingsFile(s);
        auto w = Launch();
        BitButton* button = Bit(*w, 1);
        const std::size_t start = m_s->port.timeline.size();
        QTest::mousePress(button, Qt::LeftButton);
        QVERIFY(m_s->port.line(1));

        if (how == "about")
            OpenAboutFrom(*w);
        if (how == "outside")
            emit qApp->focusWindowChanged(nullptr);
        if (how == "hide")
            w->hide();
        if (how == "close")
            w->close();
        QTRY_COMPARE(m_s->port.Count("clear 1", start), 1);
        QVERIFY(!m_s->port.line(1));
        if (how == "close")
            QCOMPARE(m_s->port.hw.instancesAlive, 0);  // released first, then let go of

        QSignalSpy clicks(button, &QPushButton::clicked);
        QTest::mouseMove(button, button->rect().center());
        QTest::mouseRelease(button, Qt::LeftButton);
        QCOMPARE(m_s->port.Count("clear 1", start), 1);  // the late release gives nothing more
        QCOMPARE(clicks.count(), 0);
        QVERIFY(!button->isDown());
    }

    void aFailedActionEndsTheGesture_data() {
        QTest::addColumn<int>("failAfter");  // calls after the launch before the failing one
        // A left click on a momentary bit: press (Set, Read), release (Clear,
        // Read), click (Read, Read).
        QTest::newRow("the press fails: its release and click give nothing") << 0;
        QTest::newRow("the release fails: the click in the same event gives nothing") << 2;
    }

    void aFailedActionEndsTheGesture() {
        QFETCH(int, failAfter);
        ConfigFile s;
        s.Mode(1, 2);
        WriteSettingsFile(s);
        auto w = Launch();
        std::vector<int> reported;
        SetRuntimeErrorHandler([&](const RuntimeError& e) { reported.push_back(e.number()); });
        m_s->port.hw.failOnCall = m_s->port.hw.portCalls + failAfter + 1;
        const std::size_t from = m_s->port.timeline.size();

        QTest::mousePress(Bit(*w, 1), Qt::LeftButton);
        QTest::mouseRelease(Bit(*w, 1), Qt::LeftButton);
        emit qApp->focusWindowChanged(nullptr);  // and no fail-safe release of the window either
        WaitForQueuedEvents();
        QCOMPARE(reported, std::vector<int>{57});
        // After the failure the boundary lets go of the held line, once, and
        // nothing else reaches the port.
        const Timeline after(
            std::find_if(m_s->port.timeline.begin() + static_cast<std::ptrdiff_t>(from),
                         m_s->port.timeline.end(),
                         [](const std::string& entry) { return entry.ends_with(" fails"); }) +
                1,
            m_s->port.timeline.end());
        QCOMPARE(after, (Timeline{"clear 1", "read"}));
        QCOMPARE(m_s->port.hw.portCalls, m_s->port.hw.failOnCall + 2);
        QVERIFY(!m_s->port.line(1));
    }

    void closingMainLetsThePortGoAndKeepsTheLines() {
        ConfigFile s;
        s.Modes({1, 0, 0, 0, 0, 0, 0, 0});
        WriteSettingsFile(s);
        auto w = Launch();
        QTest::mouseClick(Bit(*w, 0), Qt::LeftButton);
        QVERIFY(m_s->port.line(0));
        QCOMPARE(m_s->port.hw.instancesAlive, 1);
        const int before = m_s->port.hw.portCalls;
        QVERIFY(w->close());
        WaitForQueuedEvents();
        QCOMPARE(m_s->port.hw.instancesAlive, 0);
        QCOMPARE(m_s->port.hw.portCalls, before);  // no write on the way out
        QVERIFY(m_s->port.line(0));
    }

    // A bit held by another control (a Press or a Pulse over the control
    // interface goes through the program, not a button) is released as Main
    // closes, before the port goes; the toggled line keeps its level.
    void closingMainReleasesABitHeldThroughTheProgram() {
        ConfigFile s;
        s.Modes({1, 0, 2, 0, 0, 0, 0, 0});
        WriteSettingsFile(s);
        auto w = Launch();
        QTest::mouseClick(Bit(*w, 0), Qt::LeftButton);
        m_s->program->core().Press(2, ActionSource::Bus);
        QVERIFY(m_s->port.line(0) && m_s->port.line(2));
        const std::size_t from = m_s->port.timeline.size();
        QVERIFY(w->close());
        WaitForQueuedEvents();
        QCOMPARE(m_s->port.Count("clear 2", from), 1);
        QCOMPARE(m_s->port.hw.instancesAlive, 0);
        QVERIFY(!m_s->port.line(2));
        QVERIFY(m_s->port.line(0));
    }

    void titleNamesThePortAtEveryStartUp() {
        WriteSettingsFile();
        auto w = Launch();
        QCOMPARE(w->windowTitle(), QStringLiteral("Ostrel Rel. 1.0 Dec 06 - recording port 2"));
        OpenAboutFrom(*w);
        CloseAbout();
        QCOMPARE(w->windowTitle(), QStringLiteral("Ostrel Rel. 1.0 Dec 06 - recording port 3"));
    }

    void setUpMenuOpensTheSetUpWindow() {
        WriteSettingsFile();
        auto w = Launch();
        QVERIFY(m_s->program->setUpWindow() == nullptr);
        Trigger(*w, "mSetUp");
        QVERIFY(m_s->program->setUpWindow() != nullptr);
        QVERIFY(m_s->program->setUpWindow()->isVisible());
    }

    void runTimeErrorsGoThroughTheBoundary_data() {
        QTest::addColumn<QByteArray>("bytes");  // empty: no settings file
        QTest::addColumn<int>("number");
        QTest::newRow("no settings file: 53") << QByteArray() << 53;
        QTest::newRow("a short settings file: 62")
            << QByteArray::fromStdString(ConfigFile().Bytes(20)) << 62;
        QTest::newRow("a mode too large for its line: 6")
            << QByteArray::fromStdString(ConfigFile().Mode(1, 70000).Bytes()) << 6;
    }

    void runTimeErrorsGoThroughTheBoundary() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, number);
        if (!bytes.isEmpty()) {
            QFile file(QString::fromLatin1(kSettingsFileName));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        std::vector<int> reported;
        SetRuntimeErrorHandler([&](const RuntimeError& e) { reported.push_back(e.number()); });
        QVERIFY(!m_s->program->Start());
        QCOMPARE(reported.size(), std::size_t{1});
        QCOMPARE(reported[0], number);
    }
};

}  // namespace ostrel::testing

QTEST_MAIN(ostrel::testing::MainWindowTest)
#include "main_window_test.moc"
