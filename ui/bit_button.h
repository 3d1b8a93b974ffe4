#pragma once
// The main window's button "cmdBitn" of a bit.

#include <QColor>
#include <QPushButton>
#include <QTimer>

#include <chrono>

#include "engine/action_source.h"

class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

namespace ostrel {

// A flat bit button whose back colour shows. Reports every mouse button's
// press and release (not only the left one) and the click. The keyboard
// gives a click only, never a press or release: Space clicks once when it
// comes up (its repeats ignored; the button looks pressed while it is down),
// Enter clicks at once.
class BitButton : public QPushButton {
    Q_OBJECT

public:
    explicit BitButton(QWidget* parent = nullptr);

    void setBackColour(const QColor& colour);
    QColor backColour() const;

    // Ends the press of every mouse button still held on the button without
    // a release signal (the program lets go of the mouse's holds itself) and
    // forgets them, so that their real release later reports nothing; a
    // Space that is down ends without its click.
    void ReleaseHeldButtons();
    // Forgets the held mouse buttons without a release, and a Space that is
    // down without its click (the program is ending).
    void ForgetHeldButtons();
    // Whether a mouse button holds the bit.
    bool isHeld() const noexcept { return m_held != Qt::NoButton; }
    // What gave the click being reported by clicked(): the mouse, or else the
    // keyboard (Space, Enter, a shortcut).
    ActionSource clickSource() const noexcept {
        return m_mouseRelease ? ActionSource::Mouse : ActionSource::Keyboard;
    }

signals:
    void bitPressed();   // a mouse button (any button) went down on the button
    void bitReleased();  // it came up again, wherever the pointer is

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // How long a release of Space from the window system waits for the press
    // that would make it half of a key repeat (and the click one too many).
    static constexpr std::chrono::milliseconds kRepeatPairWait{30};

    void CancelSpaceRelease();
    void FinishSpaceRelease();
    void EndSpaceWithoutClick();

    Qt::MouseButtons m_held = Qt::NoButton;
    bool m_spaceDown = false;
    bool m_mouseRelease = false;  // within mouseReleaseEvent()
    bool m_spaceReleasePending = false;
    quint64 m_spaceReleaseTime = 0;
    QTimer m_spaceRelease;
};

}  // namespace ostrel
