#pragma once
// The main window's button "cmdBitn" of a bit.

#include <QColor>
#include <QPushButton>
#include <QTimer>

#include <chrono>

class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

namespace ostrel {

// A flat bit button whose back colour shows. Reports every mouse button's
// press and release (not only the left one) and the click. Space is a press
// while it is held (its repeats ignored), then a release and a click; Enter
// is a click only.
class BitButton : public QPushButton {
    Q_OBJECT

public:
    explicit BitButton(QWidget* parent = nullptr);

    void setBackColour(const QColor& colour);
    QColor backColour() const;

    // Gives a release for every mouse button (and Space) still held on the
    // button and forgets them, so that their real release later reports
    // nothing.
    void ReleaseHeldButtons();
    // Forgets the held mouse buttons and Space without a release (the program
    // is ending).
    void ForgetHeldButtons();
    bool isHeld() const noexcept { return m_held != Qt::NoButton || m_spaceHeld; }

signals:
    void bitPressed();   // a mouse button (any button) or Space went down on the button
    void bitReleased();  // it came up again (a mouse button wherever the pointer is)

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // How long a release of Space from the window system waits for the press
    // that would make it half of a key repeat.
    static constexpr std::chrono::milliseconds kRepeatPairWait{30};

    void CancelSpaceRelease();
    void FinishSpaceRelease();

    Qt::MouseButtons m_held = Qt::NoButton;
    bool m_spaceHeld = false;
    bool m_spaceReleasePending = false;
    quint64 m_spaceReleaseTime = 0;
    QTimer m_spaceRelease;
};

}  // namespace ostrel
