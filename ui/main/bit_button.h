#pragma once
// The main window's button "cmdBitn" of a bit.

#include <QColor>
#include <QPushButton>

class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

namespace ostrel {

// A flat bit button whose back colour shows. Reports every mouse button's
// press and release (not only the left one) and the click; a keyboard
// activation (Space, Enter) is a click only.
class BitButton : public QPushButton {
    Q_OBJECT

public:
    explicit BitButton(QWidget* parent = nullptr);

    void setBackColour(const QColor& colour);
    QColor backColour() const;

    // Gives a release for every mouse button still held on the button and
    // forgets them, so that their real release later reports nothing.
    void ReleaseHeldButtons();
    // Forgets the held mouse buttons without a release (the program is ending).
    void ForgetHeldButtons();
    bool isHeld() const noexcept { return m_held != Qt::NoButton; }

signals:
    void bitPressed();   // a mouse button went down on the button (any button)
    void bitReleased();  // that mouse button came up again, wherever the pointer is

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Qt::MouseButtons m_held = Qt::NoButton;
};

}  // namespace ostrel
