// Text on the windows' fixed back colours reads under any palette: with a
// dark theme's light text the mode names, the mode-coloured buttons and the
// about window keep a contrast of at least 4.5:1 (the about window's red
// lines keep their own colours on its own background).

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "tests/ui/test_support.h"
#include "ui/about_window.h"
#include "ui/bit_button.h"
#include "ui/look.h"
#include "ui/main_window.h"
#include "ui/mode_look.h"
#include "ui/program_icon.h"

namespace ostrel::testing {

namespace {

// A dark theme: light text on dark faces.
QPalette DarkPalette() {
    // Each text role is light and the face under it dark, so text that takes its colour from the
    // theme where the back colour is fixed fails the limit: 235 grey on (0, 192, 192) is about
    // 1.9:1.
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 45));
    p.setColor(QPalette::WindowText, QColor(235, 235, 235));
    p.setColor(QPalette::Button, QColor(60, 60, 60));
    p.setColor(QPalette::ButtonText, QColor(240, 240, 240));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    return p;
}

// The colour a widget's background shows: its own when it fills it, else
// that of the nearest enclosing widget that does.
QColor BackgroundOf(const QWidget* w) {
    // A widget without a parent is a window in Qt, so the climb ends at the top-level window at
    // the latest. A window paints its background without autoFillBackground, hence the second
    // condition.
    while (w != nullptr && !w->autoFillBackground() && !w->isWindow())
        w = w->parentWidget();
    // Palette and role are both taken from the widget found, as it is the one that paints.
    return w->palette().color(w->backgroundRole());
}

// Gives a failed check its measured numbers, such as "lbl0: #ebebeb on #00c0c0 is 1.89:1". Two
// decimals can round a failing 4.497 to 4.50.
QString Describe(const QWidget* w, const QColor& text, const QColor& back) {
    return QStringLiteral("%1: %2 on %3 is %4:1")
        .arg(w->objectName(), text.name(), back.name())
        .arg(ContrastRatio(text, back), 0, 'f', 2);
}

// Counts the events of one type that reach the objects it filters.
class EventCounter : public QObject {
public:
    EventCounter(QEvent::Type type, int& count) : m_type(type), m_count(count) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == m_type)
            ++m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    int& m_count;
};

}  // namespace

class LookTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ProgramInScratchDir> m_s;
    // The palette is application-wide, so the one from before the tests is kept and put back at
    // the end.
    QPalette m_systemPalette;

    // A failed QVERIFY2 returns from this helper and not from the calling test, so the caller's
    // loop goes on and one run names each control that does not read. The colour comes from the
    // widget's palette, not from its pixels.
    static void VerifyReads(const QWidget* w, QPalette::ColorRole textRole, const QColor& back) {
        const QColor text = w->palette().color(textRole);
        QVERIFY2(ContrastRatio(text, back) >= 4.5, qPrintable(Describe(w, text, back)));
    }

private slots:
    // Runs before the first init(), so the windows are built under the dark palette.
    void initTestCase() {
        m_systemPalette = QApplication::palette();
        QApplication::setPalette(DarkPalette());
    }
    void cleanupTestCase() { QApplication::setPalette(m_systemPalette); }

    void init() {
        m_s = std::make_unique<ProgramInScratchDir>();
        QVERIFY(m_s->dir.isValid());
    }
    void cleanup() { m_s.reset(); }

    void contrastAndItsReadableShades() {
        // The two ends of the scale: (1 + 0.05) / (0 + 0.05) = 21 for white and black, and 1 for a
        // colour on itself.
        QCOMPARE(ContrastRatio(Qt::black, Qt::white), 21.0);
        QCOMPARE(ContrastRatio(QColor(0, 192, 192), QColor(0, 192, 192)), 1.0);
        // Grey 119 is the tight case: white on it gives about 4.48 and fails, black about 4.69 and
        // passes, so a text colour picked by a rough idea of light and dark can miss the limit.
        const QColor backs[] = {kWindowColour,         QColor(192, 192, 0),  QColor(255, 255, 128),
                                QColor(128, 128, 255), QColor(45, 45, 45),   QColor(119, 119, 119),
                                QColor(0, 0, 0),       QColor(255, 255, 255)};
        for (const QColor& back : backs) {
            QVERIFY2(ContrastRatio(TextColourOn(back), back) >= 4.5, qPrintable(back.name()));
            for (const QColor& colour : {QColor(255, 0, 0), QColor(0, 0, 192), QColor(0, 0, 0)}) {
                // Red on white is about 4.0, so another shade must come back; red on black is 5.25
                // and must come back unchanged. Black on black starts at 1.
                const QColor readable = ReadableOn(colour, back);
                QVERIFY2(ContrastRatio(readable, back) >= 4.5,
                         qPrintable(colour.name() + " on " + back.name()));
                if (ContrastRatio(colour, back) >= 4.5)
                    QCOMPARE(readable, colour);  // a colour that reads stays as it is
            }
        }
    }

    void contrastFollowsTheStandardFormulaForEveryChannelValue() {
        // WCAG 2's relative luminance, with the C library's pow.
        auto linear = [](double c) {
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        double worst = 0;
        for (int v = 0; v <= 0xffff; ++v) {
            const auto channel = static_cast<quint16>(v);
            const QColor grey = QColor::fromRgba64(channel, channel, channel);
            const double expected = (linear(grey.redF()) + 0.05) / 0.05;
            worst = std::max(worst, std::fabs(ContrastRatio(grey, Qt::black) / expected - 1.0));
        }
        QVERIFY2(worst <= 4 * std::numeric_limits<double>::epsilon(),
                 qPrintable(QString::number(worst, 'g', 3)));
    }

    void mainWindowTextReadsOnItsFixedColours_data() {
        QTest::addColumn<int>("style");
        QTest::newRow("mode names on the window colour") << 1;
        QTest::newRow("captions on the mode colours") << 3;
    }

    void mainWindowTextReadsOnItsFixedColours() {
        QFETCH(int, style);
        // The six bits checked below get modes 1 to 6, so each has another mode name and mode
        // setting; modes 7 and 0 fall on the two bits the loop leaves out.
        WriteSettingsFile(ConfigFile().Style(style).Modes({1, 2, 3, 4, 5, 6, 7, 0}));
        QVERIFY(m_s->program->Start());
        MainWindow& w = m_s->program->mainWindow();
        // A widget's palette answers for its active or inactive colour group, so the colours are
        // read once the window has the focus.
        QTRY_COMPARE(QGuiApplication::focusWindow(), w.windowHandle());
        for (int i = 0; i < 6; ++i) {
            auto* button = Child<BitButton>(&w, QStringLiteral("cmdBit%1").arg(i));
            VerifyReads(button, QPalette::ButtonText, button->backColour());
            auto* label = Child<QLabel>(&w, QStringLiteral("lbl%1").arg(i));
            VerifyReads(label, QPalette::WindowText, BackgroundOf(label));
        }
    }

    void modeNamesShowIn8Point25BoldWholeOrEndInAnEllipsis_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("cut");  // how many of bits 0-5 end in "…"; -1: as the font has it
        QTest::newRow("short names show whole")
            << QStringList{"None", "On", "Off", "Hold", "Tap", "Push", "Sel 1", "Sel 2"} << 0;
        QTest::newRow("long names are cut, never shrunk")
            << QStringList{"WWWWWWWWWW", "Momentary switch", "Selettore uno", "MOMENTARY",
                           "Kurzzeitig", "0123456789abc",    "Selector 3",    "Selector 4"}
            << 6;
        QTest::newRow("the shipped names")
            << QStringList{"None",       "Toggle",     "Momentary",  "Latched",
                           "Selector 1", "Selector 2", "Selector 3", "Selector 4"}
            << -1;
    }

    void modeNamesShowIn8Point25BoldWholeOrEndInAnEllipsis() {
        QFETCH(QStringList, names);
        QFETCH(int, cut);
        ConfigFile file;
        file.Style(1).Modes({0, 1, 2, 3, 4, 5, 6, 7});
        std::vector<std::string> lines = file.Lines();
        for (int mode = 0; mode < 8; ++mode)
            lines[static_cast<std::size_t>(1 + mode)] = names[mode].toStdString();
        QFile cfg(QStringLiteral("ostrel.cfg"));
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        for (const std::string& line : lines)
            cfg.write(QByteArray::fromStdString(line) + "\r\n");
        cfg.close();
        QVERIFY(m_s->program->Start());
        MainWindow& w = m_s->program->mainWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), w.windowHandle());
        int ellipsised = 0;
        for (int i = 0; i < 6; ++i) {
            auto* label = Child<QLabel>(&w, QStringLiteral("lbl%1").arg(i));
            const QString& name = names[i];
            QCOMPARE(label->size(), QSize(49, 17));  // the box stays as it is
            QCOMPARE(label->font().pointSizeF(), 8.25);
            QVERIFY(label->font().bold());
            QCOMPARE(label->font().stretch(), int{QFont::AnyStretch});
            const QString text = label->text();
            if (text == name) {
                QVERIFY2(label->toolTip().isEmpty(), qPrintable(name));
                QVERIFY2(label->accessibleDescription().isEmpty(), qPrintable(name));
            } else {
                ++ellipsised;
                QVERIFY2(text.endsWith(QChar(0x2026)) && text.size() > 1 &&
                             name.startsWith(text.chopped(1)),
                         qPrintable(name + QStringLiteral(" shows as ") + text));
                QCOMPARE(label->toolTip(), name);
                QCOMPARE(label->accessibleDescription(), name);
            }
            // What shows fits: no glyph reaches the label's first or last
            // pixel column, at whatever device pixel ratio the test runs.
            const QImage image = label->grab().toImage();
            int inked = 0;
            bool atEdge = false;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (ContrastRatio(image.pixelColor(x, y), kWindowColour) < 2.0)
                        continue;
                    ++inked;
                    atEdge = atEdge || x == 0 || x == image.width() - 1;
                }
            }
            QVERIFY2(inked > 0, qPrintable(name));
            QVERIFY2(!atEdge, qPrintable(text + QStringLiteral(" reaches the label's edge")));
        }
        if (cut >= 0)
            QCOMPARE(ellipsised, cut);
    }

    void aboutWindowTextReadsOnItsColour() {
        m_s->program->OpenAbout();
        QWidget* about = m_s->program->aboutWindow();
        QVERIFY(about != nullptr);
        QTRY_COMPARE(QGuiApplication::focusWindow(), about->windowHandle());
        const QList<QLabel*> labels = about->findChildren<QLabel*>();
        QCOMPARE(labels.size(), 7);
        // The thanks and the tested-on line keep their red and dark red,
        // under a dark theme too, on the window's own colour; the others read.
        const std::map<QString, QColor> fixed = {{QStringLiteral("Label6"), QColor(255, 0, 0)},
                                                 {QStringLiteral("Label8"), QColor(192, 0, 0)}};
        for (const QLabel* label : labels) {
            const auto kept = fixed.find(label->objectName());
            if (kept == fixed.end()) {
                VerifyReads(label, QPalette::WindowText, BackgroundOf(label));
                continue;
            }
            QCOMPARE(label->palette().color(QPalette::WindowText), kept->second);
            QCOMPARE(BackgroundOf(label), QColor(192, 192, 0));
        }
    }

    // A button's colour changes its palette only when the button does not show
    // it yet: the system's face with its text, which it has from the window,
    // costs it no palette change when each start-up asks for it again.
    void buttonColourChangesThePaletteOnlyForANewColour() {
        QWidget window;
        QPalette inherited = window.palette();
        inherited.setColor(QPalette::ButtonText, TextColourOn(ModeColour(BitMode::ModeNone)));
        window.setPalette(inherited);
        auto* button = new BitButton(&window);
        int changes = 0;
        EventCounter counter(QEvent::PaletteChange, changes);
        button->installEventFilter(&counter);
        const QColor yellow = ModeColour(BitMode::ModeToggle);
        const struct {
            QColor colour;
            int changes;
        } steps[] = {{ModeColour(BitMode::ModeNone), 0},
                     {yellow, 1},
                     {yellow, 1},
                     {ModeColour(BitMode::ModeNone), 2},
                     {ModeColour(BitMode::ModeNone), 2}};
        for (const auto& step : steps) {
            button->setBackColour(step.colour);
            QCOMPARE(button->backColour(), step.colour);
            QCOMPARE(button->palette().color(QPalette::ButtonText), TextColourOn(step.colour));
            QCOMPARE(changes, step.changes);
        }
    }

    // Each mode's picture is its greymap as an icon made from the files shows
    // it at this ratio (Qt's image decoder reads them here), and modes 0 and
    // outside 1..7 have none.
    void modePicturesAreTheirFiles() {
        const qreal ratio = qApp->devicePixelRatio();
        const struct {
            BitMode mode;
            const char* name;
            QSize size;
        } cases[] = {{BitMode::ModeToggle, "switch", {45, 22}},
                     {BitMode::ModeMomentary, "button", {45, 20}},
                     {BitMode::ModeLatched, "button", {45, 20}},
                     {BitMode::ModeSwitch1, "selector1", {45, 27}},
                     {BitMode::ModeSwitch2, "selector2", {45, 27}},
                     {BitMode::ModeSwitch3, "selector3", {45, 27}},
                     {BitMode::ModeSwitch4, "selector4", {45, 27}}};
        for (const auto& c : cases) {
            const QPixmap shown = ModePicture(c.mode);
            const QPixmap decoded =
                QIcon(QStringLiteral(":/ostrel/%1.pgm").arg(QLatin1String(c.name)))
                    .pixmap(c.size, ratio);
            QVERIFY2(!decoded.isNull(), c.name);
            QCOMPARE(shown.devicePixelRatio(), decoded.devicePixelRatio());
            QCOMPARE(shown.size(), decoded.size());
            QVERIFY2(shown.toImage().convertToFormat(QImage::Format_RGB32) ==
                         decoded.toImage().convertToFormat(QImage::Format_RGB32),
                     c.name);
        }
        QVERIFY(ModePicture(BitMode::ModeNone).isNull());
        QVERIFY(ModePicture(static_cast<BitMode>(8)).isNull());
        QVERIFY(GreyPicture(QStringLiteral(":/ostrel/none.pgm")).isNull());
    }

    // The greymap reader takes the header as the format has it (white space
    // and comments between the fields) and refuses what it cannot show.
    void greymapsAreReadOrRefused() {
        const struct {
            QByteArray bytes;
            QSize size;  // 0 x 0: refused
        } cases[] = {
            {QByteArray("P5\n3 2\n255\nabcdef"), {3, 2}},
            {QByteArray("P5 # made by hand\n 3\t2 # two rows\n255 abcdefgh"), {3, 2}},
            {QByteArray("P2\n3 2\n255\nabcdef"), {0, 0}},          // the text form
            {QByteArray("P5\n3 2\n65535\nabcdefabcdef"), {0, 0}},  // 16 bits
            {QByteArray("P5\n3 2\n255\nabcde"), {0, 0}},           // a pixel short
            {QByteArray("P5\n0 2\n255\n"), {0, 0}},
            {QByteArray("P5\n3x2\n255\nabcdef"), {0, 0}},
            {QByteArray("P5\n3 2\n255"), {0, 0}},
            {QByteArray("P5"), {0, 0}},
        };
        for (const auto& c : cases) {
            const QImage image =
                GreymapImage(reinterpret_cast<const uchar*>(c.bytes.constData()), c.bytes.size());
            QCOMPARE(image.size(), c.size);
            if (!image.isNull()) {
                QCOMPARE(image.format(), QImage::Format_Grayscale8);
                QCOMPARE(qGray(image.pixel(0, 0)), int{'a'});
                QCOMPARE(qGray(image.pixel(2, 1)), int{'f'});
            }
        }
    }

    // The window's icon (the built-in one: the test has no icon theme) gives
    // each size the picture drawn for it, a size between two from the larger
    // one scaled down, and never more than the largest.
    void programIconAtEverySize() {
        const QIcon icon = ProgramIcon();
        QCOMPARE(icon.availableSizes().size(), 8);
        // The first eight cases ask for a size that is drawn. The last three do not: 20 is the 22
        // picture scaled down, 100 the 128 one, and 512 gets the 256 one unscaled.
        const struct {
            int asked, drawn, given;
        } cases[] = {{16, 16, 16}, {22, 22, 22},    {24, 24, 24},    {32, 32, 32},
                     {48, 48, 48}, {64, 64, 64},    {128, 128, 128}, {256, 256, 256},
                     {20, 22, 20}, {100, 128, 100}, {512, 256, 256}};
        for (const auto& c : cases) {
            const QString what = QStringLiteral("%1 px").arg(c.asked);
            // The pixel ratio is given as 1.0, so the image has the asked number of pixels on a
            // high-density screen too.
            const QImage given = icon.pixmap(QSize(c.asked, c.asked), 1.0).toImage();
            QCOMPARE(given.size(), QSize(c.given, c.given));
            QImage drawn(QStringLiteral(":/ostrel/icons/hicolor/%1x%1/apps/org.ostrel.Ostrel.png")
                             .arg(c.drawn));
            QVERIFY2(!drawn.isNull(), qPrintable(what));
            // The pixels are compared exactly, so the expected picture has to be scaled with the
            // same smooth transformation as the icon's.
            if (c.given != c.drawn)
                drawn =
                    drawn.scaled(c.given, c.given, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // QImage counts images of different formats as unequal, so both are brought to one
            // format first.
            QVERIFY2(given.convertToFormat(QImage::Format_ARGB32) ==
                         drawn.convertToFormat(QImage::Format_ARGB32),
                     qPrintable(what));
        }
        const QImage normal = icon.pixmap(QSize(32, 32), 1.0).toImage();
        const QImage disabled = icon.pixmap(QSize(32, 32), 1.0, QIcon::Disabled).toImage();
        QCOMPARE(disabled.size(), normal.size());
        QVERIFY(disabled.convertToFormat(QImage::Format_ARGB32) !=
                normal.convertToFormat(QImage::Format_ARGB32));
    }
};

}  // namespace ostrel::testing

QTEST_MAIN(ostrel::testing::LookTest)
#include "look_test.moc"
