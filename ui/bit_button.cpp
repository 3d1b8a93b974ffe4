#include "ui/bit_button.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "ui/look.h"

namespace ostrel {

BitButton::BitButton(QWidget* parent) : QPushButton(parent) {
    setAutoDefault(false);
    setDefault(false);
    setFlat(true);
    m_spaceRelease.setSingleShot(true);
    m_spaceRelease.setInterval(kRepeatPairWait);
    connect(&m_spaceRelease, &QTimer::timeout, this, &BitButton::FinishSpaceRelease);
}

void BitButton::setBackColour(const QColor& colour) {
    const QColor text = TextColourOn(colour);
    QPalette p = palette();
    // Each start-up sets every button's colour again, most often to the one
    // it shows, its own or, for the system's face with its text, the one it
    // has from the window: a palette change costs the button an event and a
    // new look.
    if (p.color(QPalette::Button) == colour && p.color(QPalette::ButtonText) == text)
        return;
    p.setColor(QPalette::Button, colour);
    p.setColor(QPalette::ButtonText, text);
    setPalette(p);
}

QColor BitButton::backColour() const {
    return palette().color(QPalette::Button);
}

void BitButton::paintEvent(QPaintEvent*) {
    // Flat look: the back colour, a single dark border, sunk by a pixel while down.
    QPainter painter(this);
    const QRect r = rect();
    painter.fillRect(r, palette().color(QPalette::Button));
    painter.setPen(QPen(QColor(0, 0, 0), 1));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    QRect textRect = r;
    if (isDown()) {
        painter.setPen(QPen(palette().color(QPalette::Dark), 1));
        painter.drawRect(r.adjusted(1, 1, -2, -2));
        textRect.translate(1, 1);
    }
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = r.adjusted(3, 3, -3, -3);
        focus.backgroundColor = palette().color(QPalette::Button);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void BitButton::mousePressEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    if (button == Qt::LeftButton) {
        QPushButton::mousePressEvent(event);  // the pressed look and the later click
    }
    event->accept();
    if (button == Qt::NoButton || (m_held & button))
        return;
    m_held |= button;
    emit bitPressed();
}

void BitButton::mouseReleaseEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    event->accept();
    // The release comes before the click, the order in which the platform
    // reports them; a release already given by ReleaseHeldButtons() is not
    // given again.
    if (m_held & button) {
        m_held &= ~button;
        emit bitReleased();
    }
    if (button == Qt::LeftButton) {
        m_mouseRelease = true;
        QPushButton::mouseReleaseEvent(event);  // clicked() when released over the button
        m_mouseRelease = false;
    }
}

void BitButton::keyPressEvent(QKeyEvent* event) {
    // Enter activates the focused button as Space does; there is no default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space) {
        event->accept();
        if (m_spaceReleasePending) {
            // X repeats a held key as a release and a press with one time
            // stamp, which Qt does not always mark as a repeat: the pair
            // changes nothing. Another press ends the earlier one first.
            if (event->timestamp() == m_spaceReleaseTime)
                return CancelSpaceRelease();
            FinishSpaceRelease();
        }
        // A press while Space is already down is the keyboard's repeat, also
        // when the platform does not mark it as one.
        if (m_spaceDown || event->isAutoRepeat())
            return;
        // Only the pressed look: a keyboard activation is a click alone, so
        // it raises no momentary or latched line.
        m_spaceDown = true;
        setDown(true);
        return;
    }
    QPushButton::keyPressEvent(event);
}

void BitButton::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space || !(event->isAutoRepeat() || m_spaceDown)) {
        QPushButton::keyReleaseEvent(event);
        return;
    }
    event->accept();
    if (event->isAutoRepeat() || m_spaceReleasePending)
        return;
    if (event->spontaneous() && event->timestamp() != 0) {
        // From the window system (it stamps its events with a time): the
        // release may be half of a repeat, so it waits a moment for a press
        // with its time stamp.
        m_spaceReleasePending = true;
        m_spaceReleaseTime = event->timestamp();
        m_spaceRelease.start();
        return;
    }
    FinishSpaceRelease();
}

void BitButton::CancelSpaceRelease() {
    m_spaceRelease.stop();
    m_spaceReleasePending = false;
}

void BitButton::FinishSpaceRelease() {
    const bool wasDown = m_spaceDown;
    EndSpaceWithoutClick();
    if (wasDown)
        click();
}

void BitButton::EndSpaceWithoutClick() {
    CancelSpaceRelease();
    if (!m_spaceDown)
        return;
    // Not down any more, so that Space's real release gives no click.
    m_spaceDown = false;
    setDown(false);
}

void BitButton::focusOutEvent(QFocusEvent* event) {
    // Space down while the focus moves on: it ends here, without a click.
    EndSpaceWithoutClick();
    QPushButton::focusOutEvent(event);
}

void BitButton::ForgetHeldButtons() {
    m_held = Qt::NoButton;
    EndSpaceWithoutClick();
    setDown(false);
}

void BitButton::ReleaseHeldButtons() {
    if (m_held & Qt::LeftButton) {
        // End the left button's press without a click, also when the pointer
        // comes back over the button before the real release.
        setDown(false);
        QMouseEvent end(QEvent::MouseButtonRelease, QPointF(-1, -1), QPointF(-1, -1),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QPushButton::mouseReleaseEvent(&end);
    }
    m_held = Qt::NoButton;
    EndSpaceWithoutClick();
}

}  // namespace ostrel
