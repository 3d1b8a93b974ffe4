#pragma once
// What the program's windows share in their look: the layout unit (the twip),
// their background colours, and text colours that read on them whatever the
// desktop's palette (a dark theme's light text would vanish on the fixed,
// light back colours).

#include <QColor>
#include <QWidget>

namespace ostrel {

// A length in twips as pixels at 96 dpi: 15 twips to the pixel, rounded.
constexpr int Px(int twips) {
    return (twips + 7) / 15;
}

// The blue-green background of the main and setup windows, RGB(0,192,192).
inline const QColor kWindowColour(0, 192, 192);

// The least contrast text keeps on its back colour.
inline constexpr double kMinimumContrast = 4.5;

// The contrast ratio of two colours, 1 to 21, as the web's accessibility
// guidelines (WCAG 2) define it from their relative luminances.
double ContrastRatio(const QColor& a, const QColor& b);

// Black or white, whichever reads better on `back`; for any colour that is
// at least 4.5:1.
QColor TextColourOn(const QColor& back);

// `colour` itself when it reads on `back` (4.5:1), else the same hue made
// darker (or, on a dark back, lighter) just until it does.
QColor ReadableOn(const QColor& colour, const QColor& back);

// Fills `widget`'s background with `colour` and gives its text (and its
// children's) the colour that reads on it.
void SetBackground(QWidget* widget, const QColor& colour);

}  // namespace ostrel
