#include "ui/main/indicator_light.h"

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRectF>

namespace ostrel {

namespace {

const QColor kLightColour(0, 255, 0);

}  // namespace

IndicatorLight::IndicatorLight(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IndicatorLight::setOn(bool on) {
    if (on == m_on)
        return;
    m_on = on;
    update();
}

void IndicatorLight::paintEvent(QPaintEvent*) {
    // A circle as wide as the shorter side, centred in the control.
    const qreal diameter = qMin(width(), height());
    const QRectF circle((width() - diameter) / 2.0 + 0.5, (height() - diameter) / 2.0 + 0.5,
                        diameter - 1.0, diameter - 1.0);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.0));
    painter.setBrush(m_on ? QBrush(kLightColour) : QBrush(Qt::NoBrush));
    painter.drawEllipse(circle);
}

}  // namespace ostrel
