#pragma once
// The main window "Main": one button per bit with a round indicator above it
// and, by display style, a mode name, a mode picture or a mode colour under
// it; the File and ? menus. It owns the engine, runs its start-up when it
// loads and each time it becomes the program's active window again coming
// from the setup or about window, and forwards each bit button's press,
// release and click to the engine.
//
// Controls are found by objectName: "cmdBit0".."cmdBit7", "shLED0"..,
// "lbl0"..,"pct0".. (each with the dynamic property "index"), the menus
// "mFile", "mSetUp", "mExit", "xInfo", "xHelp", "xAbout".

#include <QColor>
#include <QMainWindow>
#include <QMetaObject>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <array>
#include <functional>
#include <string>

#include "engine/engine.h"
#include "engine/engine_view.h"

class QAction;
class QLabel;
class QMenu;
class QWindow;

namespace ostrel {

// The window title before the port is named.
inline constexpr const char* kMainTitle = "Ostrel Rel. 1.0 Dec 06";

// The button colours of display style 3, by mode; mode 0 (and any mode
// outside 0..7) is the system's button-face colour, mode 7 repeats mode 3.
QColor ModeColour(BitMode mode);

// The picture of a mode as display style 2 shows it: "Switch" for mode 1,
// "Button" for 2 and 3, "Selector" 1..4 for 4..7, none (null) otherwise.
QPixmap ModePicture(BitMode mode);

// A round indicator: its border always, filled green when on.
class IndicatorLight : public QWidget {
    Q_OBJECT

public:
    explicit IndicatorLight(QWidget* parent = nullptr);
    bool isOn() const noexcept { return m_on; }
    void setOn(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_on = false;
};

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

class MainWindow : public QMainWindow, public EngineView {
    Q_OBJECT

public:
    // Describes the port the latest start-up made ("/dev/parport0",
    // "simulated port 888"), or empty.
    using PortDescription = std::function<std::string()>;

    // Builds the window; runs nothing. The engine reads "ostrel.cfg" in the
    // current directory and gets its port from `factory` at each start-up.
    MainWindow(PortFactory factory, PortDescription describePort, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The load: the engine's start-up, through the run-time error boundary.
    // Returns false when it failed (the boundary has reported it).
    bool Load();

    // What File > SetUp runs (the program opens the setup window).
    void setSetUpOpener(std::function<void()> openSetUp);

    const Engine& engine() const noexcept { return m_engine; }

    // EngineView
    void ApplyBit(int bit, const BitLook& look) override;
    void HideBits6And7() override;
    void ShowIndicators(const std::array<std::int16_t, kBitCount>& bitState) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildControls();
    void BuildMenus();
    void OnFocusWindowChanged(QWindow* window);
    void StartUp();
    // RunGuarded(), and after a failure no held button reports its release.
    bool Guarded(const std::function<void()>& body);
    void ReleaseHeldBits();
    void UpdateTitle();

    Engine m_engine;
    PortDescription m_describePort;
    std::function<void()> m_openSetUp;
    QMetaObject::Connection m_focusConnection;
    // The program's window that was active last (Main or a secondary
    // window), ignoring "none" and windows that are not the program's own.
    QPointer<QWidget> m_lastActive;

    std::array<BitButton*, kBitCount> cmdBit{};
    std::array<IndicatorLight*, kBitCount> shLED{};
    std::array<QLabel*, kBitCount> lbl{};
    std::array<QLabel*, kBitCount> pct{};
    QMenu* mFile = nullptr;
    QAction* mSetUp = nullptr;
    QAction* mExit = nullptr;
    QMenu* xInfo = nullptr;
    QAction* xHelp = nullptr;
    QAction* xAbout = nullptr;
};

}  // namespace ostrel
