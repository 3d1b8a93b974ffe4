// The windows' style: a menu bar's extension arrow is asked of the base style
// only when it is first drawn or measured, and is then the base style's own;
// every other icon comes from the base style at once.

#include <QCommonStyle>
#include <QMenuBar>
#include <QStyleOption>
#include <QToolButton>
#include <QtTest>

#include "ui/program_style.h"

namespace ostrel::testing {

namespace {

// The common style, counting how often it is asked for the extension arrow.
class CountingStyle : public QCommonStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override {
        if (which == SP_ToolBarHorizontalExtensionButton)
            ++asked;
        return QCommonStyle::standardIcon(which, option, widget);
    }

    mutable int asked = 0;
};

QImage Pixels(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

class ProgramStyleTest : public QObject {
    Q_OBJECT

private slots:
    void extensionArrowIsMadeWhenFirstNeeded() {
        auto* counting = new CountingStyle;
        QApplication::setStyle(new ProgramStyle(counting));

        QMenuBar bar;
        bar.addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Exit"));
        bar.addMenu(QStringLiteral("?"))->addAction(QStringLiteral("About"));
        bar.resize(400, bar.sizeHint().height());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.grab();
        QCOMPARE(counting->asked, 0);

        auto* arrow = bar.findChild<QToolButton*>();
        QVERIFY(arrow != nullptr);
        const QIcon deferred = arrow->icon();
        QVERIFY(!deferred.isNull());
        QCOMPARE(counting->asked, 1);

        const QIcon direct =
            QCommonStyle().standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        QCOMPARE(deferred.availableSizes(), direct.availableSizes());
        for (const qreal ratio : {1.0, 2.0, 1.5}) {
            for (const int size : {8, 16, 20}) {
                const QPixmap a = deferred.pixmap(QSize(size, size), ratio);
                const QPixmap b = direct.pixmap(QSize(size, size), ratio);
                const QByteArray what =
                    QByteArray::number(size) + " px at " + QByteArray::number(ratio);
                QCOMPARE(a.devicePixelRatio(), b.devicePixelRatio());
                QVERIFY2(Pixels(a) == Pixels(b), what.constData());
                QCOMPARE(deferred.actualSize(QSize(size, size)),
                         direct.actualSize(QSize(size, size)));
            }
        }
        // Made once: copies of the icon share it.
        const QIcon copy = deferred;
        copy.pixmap(QSize(16, 16));
        QCOMPARE(counting->asked, 1);

        // Menus that do not fit show the arrow, drawn as the base style's.
        for (int i = 0; i < 12; ++i)
            bar.addMenu(QStringLiteral("Menu %1").arg(i));
        bar.resize(120, bar.height());
        QTRY_VERIFY(arrow->isVisible());
        bar.grab();
        QCOMPARE(counting->asked, 1);
    }

    void otherIconsComeFromTheBaseStyle() {
        auto* counting = new CountingStyle;
        ProgramStyle style(counting);
        for (const auto which :
             {QStyle::SP_MessageBoxCritical, QStyle::SP_DialogOkButton, QStyle::SP_ArrowDown}) {
            const QIcon icon = style.standardIcon(which);
            QVERIFY(Pixels(icon.pixmap(QSize(16, 16), 1.0)) ==
                    Pixels(QCommonStyle().standardIcon(which).pixmap(QSize(16, 16), 1.0)));
        }
        // An arrow asked for with an option is made at once, for that option.
        QStyleOption option;
        option.direction = Qt::RightToLeft;
        style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option);
        QCOMPARE(counting->asked, 1);
    }
};

}  // namespace ostrel::testing

QTEST_MAIN(ostrel::testing::ProgramStyleTest)
#include "program_style_test.moc"
