#include "ui/about_window.h"

#include <QLabel>
#include <QPushButton>

#include "ui/fonts.h"
#include "ui/look.h"

namespace ostrel {

namespace {

const QColor kAboutColour(192, 192, 0);

QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, const QFont& font,
                 const QColor& colour, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    // The colour as given, whatever the theme: the window's own background is
    // fixed too, so the two always stand as designed.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    label->setGeometry(geometry);
    return label;
}

}  // namespace

AboutWindow::AboutWindow(const ProgramFonts& fonts, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("About Ostrel"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(Px(7200), Px(5445));
    SetBackground(this, kAboutColour);

    // Top to bottom, each label as tall as its text needs at the window's
    // width (the fonts fall back to what is installed), placed once: the
    // controls keep their places when the window is resized.
    const int margin = 8;
    const int width = Px(7200) - 2 * margin;
    int top = 10;
    auto add = [&](const char* name, const QString& text, const QFont& font, const QColor& colour,
                   int gapAfter) {
        QLabel* label = AddLabel(this, name, text, font, colour, QRect(margin, top, width, 0));
        const int height = label->heightForWidth(width);
        label->setGeometry(margin, top, width, height);
        top += height + gapAfter;
        return label;
    };
    add("Label1", QStringLiteral("Ostrel\nParallel Port Line Control"), fonts.SansSerif(18.0),
        QColor(0, 0, 192), 10);
    add("Label2",
        QStringLiteral("Prepared for everyone who switches relays\nfrom a PC parallel port\n"
                       "Release 1.0 - Dec 2006"),
        fonts.SansSerif(13.5), QColor(0, 0, 0), 8);
    QLabel* tested = add("Label8", QStringLiteral("Tested only on W98, WNT and XP"),
                         fonts.SansSerif(13.5, true, true), QColor(192, 0, 0), 10);
    tested->setAutoFillBackground(true);  // on the window's own colour
    add("Label3", QStringLiteral("Author: the Ostrel developers"), fonts.Comic(14.25),
        QColor(0, 0, 0), 2);
    add("Label4", QStringLiteral("Contact: see the help (F1)"), fonts.Comic(14.25), QColor(0, 0, 0),
        2);
    add("Label5", QStringLiteral("Home page: none, the help says it all"), fonts.Comic(14.25),
        QColor(0, 0, 0), 10);
    add("Label6",
        QStringLiteral("Thanks to the authors of the\noperating system's parallel port driver"),
        fonts.SansSerif(13.5), QColor(255, 0, 0), 0);

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    close->setFont(fonts.SansSerif(13.5));
    close->setGeometry(Px(2760), Px(4560), Px(1575), Px(615));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    close->setFocus();
}

void AboutWindow::showEvent(QShowEvent* event) {
    findChild<QPushButton*>(QStringLiteral("cmdClose"))->setFocus();
    QWidget::showEvent(event);
}

}  // namespace ostrel
