// The about window: its texts and look, one window at a time, controls that
// keep their places when it is resized, and Close.

#include <QFontDatabase>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "tests/ui/test_support.h"
#include "ui/about_window.h"
#include "ui/fonts.h"

namespace ostrel::testing {

class AboutWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ProgramInScratchDir> m_s;

    // Opens the about window and waits until it is the active window.
    void OpenAbout() {
        m_s->program->OpenAbout();
        QVERIFY(
            QTest::qWaitFor([this] { return QApplication::activeWindow() == OpenAboutWindow(); }));
    }
    QWidget* OpenAboutWindow() const { return m_s->program->aboutWindow(); }

private slots:
    void init() { m_s = std::make_unique<ProgramInScratchDir>(); }
    void cleanup() { m_s.reset(); }

    void showsTheTextsAndLook() {
        OpenAbout();
        QWidget* about = OpenAboutWindow();
        QVERIFY(about != nullptr);
        QCOMPARE(about->objectName(), QStringLiteral("About"));
        QCOMPARE(about->windowTitle(), QStringLiteral("About Ostrel"));
        QCOMPARE(about->size(), QSize(480, 363));
        QVERIFY(about->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(about->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(!about->isModal());

        QCOMPARE(Child<QLabel>(about, QStringLiteral("Label8"))->text(),
                 QStringLiteral("Tested only on W98, WNT and XP"));
        QVERIFY(Child<QLabel>(about, QStringLiteral("Label2"))
                    ->text()
                    .endsWith(QStringLiteral("Release 1.0 - Dec 2006")));
        QVERIFY(Child<QLabel>(about, QStringLiteral("Label1"))
                    ->text()
                    .startsWith(QStringLiteral("Ostrel")));
        for (const char* name : {"Label3", "Label4", "Label5", "Label6"}) {
            QVERIFY(!Child<QLabel>(about, QString::fromLatin1(name))->text().isEmpty());
        }
        const QFont italic = Child<QLabel>(about, QStringLiteral("Label8"))->font();
        QVERIFY(italic.bold() && italic.italic());
        QCOMPARE(italic.pointSizeF(), 13.5);
        QCOMPARE(
            Child<QLabel>(about, QStringLiteral("Label1"))->palette().color(QPalette::WindowText),
            QColor(0, 0, 192));

        auto* close = Child<QPushButton>(about, QStringLiteral("cmdClose"));
        QCOMPARE(close->text(), QStringLiteral("Close"));
        QCOMPARE(close->geometry(), QRect(184, 304, 105, 41));
        QCOMPARE(QApplication::focusWidget(), close);

        const QImage shown = about->grab().toImage();
        QCOMPARE(shown.pixelColor(2, about->height() - 2), QColor(192, 192, 0));
        // The thanks in red and the tested-on line in dark red, drawn in those
        // very colours (the strokes of bold text have solid pixels), on the
        // window's colour.
        const struct {
            const char* name;
            QColor colour;
        } reds[] = {{"Label6", QColor(255, 0, 0)}, {"Label8", QColor(192, 0, 0)}};
        for (const auto& red : reds) {
            const auto* label = Child<QLabel>(about, QString::fromLatin1(red.name));
            QCOMPARE(label->palette().color(QPalette::WindowText), red.colour);
            const QImage drawn = shown.copy(label->geometry());
            int solid = 0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x)
                    solid += drawn.pixelColor(x, y) == red.colour ? 1 : 0;
            }
            QVERIFY2(solid > 20, red.name);
            QCOMPARE(drawn.pixelColor(0, 0), QColor(192, 192, 0));
        }
        // Every text fits its label, and the labels stand one under the other
        // above the Close button, inside the window.
        QList<QLabel*> labels = about->findChildren<QLabel*>();
        std::sort(labels.begin(), labels.end(),
                  [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
        QCOMPARE(labels.size(), 7);
        int bottom = 0;
        for (QLabel* label : labels) {
            const QString name = label->objectName();
            QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(name));
            QVERIFY2(label->y() >= bottom, qPrintable(name));
            QVERIFY2(about->rect().contains(label->geometry()), qPrintable(name));
            bottom = label->geometry().bottom() + 1;
            // No line is wider than the label, so none is broken mid-phrase.
            const QFontMetrics metrics(label->font());
            for (const QString& line : label->text().split(QLatin1Char('\n'))) {
                QVERIFY2(metrics.horizontalAdvance(line) <= label->width(), qPrintable(line));
            }
        }
        QVERIFY(bottom <= close->y());
    }

    void aSecondOpenBringsTheSameWindowForward() {
        OpenAbout();
        QWidget* first = OpenAboutWindow();
        OpenAbout();
        QCOMPARE(OpenAboutWindow(), first);
        int abouts = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            abouts += w->objectName() == QStringLiteral("About") ? 1 : 0;
        }
        QCOMPARE(abouts, 1);
        QCOMPARE(QGuiApplication::focusWindow(), first->windowHandle());
    }

    void controlsKeepTheirPlacesWhenResized() {
        OpenAbout();
        QWidget* about = OpenAboutWindow();
        auto* close = Child<QPushButton>(about, QStringLiteral("cmdClose"));
        const QRect before = close->geometry();
        about->resize(800, 600);
        WaitForQueuedEvents();
        QCOMPARE(close->geometry(), before);
    }

    void closeDeletesIt() {
        OpenAbout();
        QPointer<QWidget> about = OpenAboutWindow();
        QTest::mouseClick(Child<QPushButton>(about, QStringLiteral("cmdClose")), Qt::LeftButton);
        QTRY_VERIFY(about.isNull());
        QCOMPARE(OpenAboutWindow(), nullptr);
    }

    // The program resolves its two families once and the window draws in
    // what it was handed: each label names a family that is installed, the
    // title the one "MS Sans Serif" is drawn in, the author's line the one of
    // "Comic Sans MS".
    void theTextsAreInTheFamiliesTheProgramResolved() {
        const QStringList installed = QFontDatabase::families();
        const ProgramFonts fonts;
        if (!installed.contains(fonts.SansSerif(10).family(), Qt::CaseInsensitive) ||
            !installed.contains(fonts.Comic(10).family(), Qt::CaseInsensitive))
            QSKIP("none of the families or their substitutes is installed");
        OpenAbout();
        QWidget* about = OpenAboutWindow();
        QCOMPARE(Child<QLabel>(about, QStringLiteral("Label1"))->font().family(),
                 fonts.SansSerif(10).family());
        QCOMPARE(Child<QLabel>(about, QStringLiteral("Label3"))->font().family(),
                 fonts.Comic(10).family());
        for (QLabel* label : about->findChildren<QLabel*>()) {
            QVERIFY2(
                installed.contains(label->font().family(), Qt::CaseInsensitive),
                qPrintable(label->objectName() + QStringLiteral(": ") + label->font().family()));
        }
    }
};

}  // namespace ostrel::testing

QTEST_MAIN(ostrel::testing::AboutWindowTest)
#include "about_window_test.moc"
