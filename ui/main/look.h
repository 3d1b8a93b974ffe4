#pragma once
// What the program's windows share in their look: the layout unit (the twip)
// and their background colours.

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace ostrel {

// A length in twips as pixels at 96 dpi: 15 twips to the pixel, rounded.
constexpr int Px(int twips) {
    return (twips + 7) / 15;
}

// The blue-green background of the main and setup windows, RGB(0,192,192).
inline const QColor kWindowColour(0, 192, 192);

// Fills `widget`'s background with `colour`.
inline void SetBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

}  // namespace ostrel
