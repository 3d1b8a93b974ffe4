#include "ui/look.h"

#include <QPalette>

#include <cmath>

namespace ostrel {

namespace {

// x^2.4 for x in (0, 1]: x^2 times y = x^0.4, the root of y^5 = x^2, which
// Newton's method reaches from y = 1 going down (y^5 is convex); the steps end
// when they stop going down, within an ulp or two of the root. Not the C
// library's pow: its code and tables are some 190 KiB that each launch would
// map for the few colours it checks.
double PowerTwoPointFour(double x) {
    const double square = x * x;
    double y = 1.0;
    for (;;) {
        const double y2 = y * y;
        const double next = (4.0 * y + square / (y2 * y2)) / 5.0;
        if (!(next < y))
            return square * y;
        y = next;
    }
}

double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : PowerTwoPointFour((channel + 0.055) / 1.055);
}

double Luminance(const QColor& c) {
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

// `colour` moved towards `target` by `t` (0: unchanged, 1: the target).
QColor Towards(const QColor& colour, const QColor& target, double t) {
    auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return QColor(mix(colour.red(), target.red()), mix(colour.green(), target.green()),
                  mix(colour.blue(), target.blue()));
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // The 0.05 avoids dividing by zero for black; results run from 1 for equal colours to 1.05 /
    // 0.05 = 21 for black and white, in either order.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor TextColourOn(const QColor& back) {
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    // A tie goes to black. Grey 128 has a luminance of about 0.216: black scores about 5.3, white
    // 3.9, so black wins.
    return ContrastRatio(black, back) >= ContrastRatio(white, back) ? black : white;
}

QColor ReadableOn(const QColor& colour, const QColor& back) {
    if (ContrastRatio(colour, back) >= kMinimumContrast)
        return colour;
    // The end that can read on `back` is black or white; find the smallest
    // step towards it that does (the contrast grows along the way).
    const QColor end = TextColourOn(back);
    double low = 0.0;
    double high = 1.0;
    // `high` is 1.0 or a step that passed, `low` 0.0 or one that failed; twenty halvings bring
    // them within about a millionth.
    for (int i = 0; i < 20; ++i) {
        const double mid = (low + high) / 2.0;
        (ContrastRatio(Towards(colour, end, mid), back) >= kMinimumContrast ? high : low) = mid;
    }
    // Rounding to whole channel values may lose a little: step on until it holds.
    QColor result = Towards(colour, end, high);
    for (double t = high; ContrastRatio(result, back) < kMinimumContrast && t < 1.0;) {
        t = std::min(1.0, t + 0.01);
        result = Towards(colour, end, t);
    }
    return result;
}

void SetBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::WindowText, TextColourOn(colour));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

}  // namespace ostrel
