/*
 * Draws a round light and reports its state to assistive technology. One flag carries that state:
 * setOn() changes it, then asks for a repaint and sends the accessibility events, while painting
 * and the accessible object only read it. Constructing the first light registers the factory
 * through which Qt obtains the accessible object.
 */
#include "ui/indicator_light.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRectF>

namespace ostrel {

namespace {

const QColor kLightColour(0, 255, 0);

QString StateText(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// A check box that cannot be changed: the role a screen reader speaks with
// its checked state ("Line 3, check box, checked"). An indicator role would
// reach AT-SPI as "unknown", which readers pass over.
class IndicatorAccessible final : public QAccessibleWidget {
public:
    explicit IndicatorAccessible(IndicatorLight* light)
        : QAccessibleWidget(light, QAccessible::CheckBox) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = Light()->isOn();
        state.readOnly = true;
        return state;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return StateText(Light()->isOn());
        return QAccessibleWidget::text(t);
    }

private:
    IndicatorLight* Light() const { return static_cast<IndicatorLight*>(widget()); }
};

QAccessibleInterface* MakeAccessible(const QString& className, QObject* object) {
    // Must match the meta-object's full class name, namespace included; nullptr lets Qt look
    // further.
    if (className == QLatin1String("ostrel::IndicatorLight") && object->isWidgetType())
        return new IndicatorAccessible(static_cast<IndicatorLight*>(object));
    return nullptr;
}

}  // namespace

IndicatorLight::IndicatorLight(QWidget* parent) : QWidget(parent) {
    static const bool factoryInstalled = (QAccessible::installFactory(MakeAccessible), true);
    Q_UNUSED(factoryInstalled);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IndicatorLight::setOn(bool on) {
    if (on == m_on)
        return;
    // Stored before the events go out, so that a reader answering them by asking for the state
    // gets the new one.
    m_on = on;
    update();
    QAccessible::State changed;
    // A set flag here means that this state changed, not its new value, so it is true when
    // switching off too.
    changed.checked = true;
    QAccessibleStateChangeEvent stateChange(this, changed);
    QAccessible::updateAccessibility(&stateChange);
    QAccessibleValueChangeEvent valueChange(this, StateText(on));
    QAccessible::updateAccessibility(&valueChange);
}

void IndicatorLight::paintEvent(QPaintEvent*) {
    // A circle as wide as the shorter side, centred in the control.
    const qreal diameter = qMin(width(), height());
    // The one-pixel pen straddles the outline, hence the half-pixel inset: a 20 by 16 control
    // gives a 15-pixel circle at (2.5, 0.5), inked from 2 to 18 across and 0 to 16 down.
    const QRectF circle((width() - diameter) / 2.0 + 0.5, (height() - diameter) / 2.0 + 0.5,
                        diameter - 1.0, diameter - 1.0);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.0));
    painter.setBrush(m_on ? QBrush(kLightColour) : QBrush(Qt::NoBrush));
    painter.drawEllipse(circle);
}

}  // namespace ostrel
