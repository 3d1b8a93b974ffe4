#pragma once
// The main window "Main": one button per bit with a round indicator above it
// and, by display style, a mode name, a mode picture or a mode colour under
// it; the File and ? menus. It is the engine's view: the program runs the
// engine's start-up when it loads the window, and the window asks for it each
// time it becomes the program's active window again coming from the setup or
// about window. It forwards each bit button's press, release and click to the
// program, and owns no device.
//
// Controls are found by objectName: "cmdBit0".."cmdBit7", "shLED0"..,
// "lbl0"..,"pct0".. (each with the dynamic property "index"), the menus
// "mFile", "mSetUp", "mExit", "xInfo", "xHelp", "xAbout".

#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <string>

#include "engine/engine_view.h"

class QAction;
class QLabel;
class QMenu;
class QWindow;

namespace ostrel {

class BitButton;
class ErrorBoundary;
class IndicatorLight;
class ProgramActions;
class ProgramControl;
class ProgramFonts;
class ProgramWindows;

// The window title before the port is named.
inline constexpr const char* kMainTitle = "Ostrel Rel. 1.0 Dec 06";

class MainWindow : public QMainWindow, public EngineView {
    Q_OBJECT

public:
    // Builds the window; runs nothing. The bit buttons act on `control`, the
    // menus and the activation ask `program`, both through `boundary`;
    // `windows` tells the program's secondary windows; all three must outlive
    // the window. The controls are drawn in `fonts`.
    MainWindow(ProgramControl& control, ProgramActions& program, ErrorBoundary& boundary,
               const ProgramWindows& windows, const ProgramFonts& fonts, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The title names the port in use ("/dev/parport0", "simulated port
    // 888"), or only the program when `port` is empty.
    void ShowPort(const std::string& port);

    // What closing the window does, without closing it: a held bit is
    // released, then the port is let go of; the other lines keep their levels.
    void Unload();

    // For a millisecond from now, shows the indicators' changes only when
    // it ends, the latest at once. An action over the bus starts it: the
    // reply to the caller is written by the bus connection's own thread,
    // which on a busy CPU would otherwise wait for the window to update.
    void HoldIndicators();

    // EngineView
    void ApplyBit(Bit bit, const BitLook& look) override;
    void HideBits6And7() override;
    void ShowIndicators(const std::array<std::int16_t, kBitCount>& bitState) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildControls(const ProgramFonts& fonts);
    // The bit button's press, release and click act on the program.
    void ConnectBitButton(BitButton& button, Bit bit);
    void BuildMenus();
    void OnFocusWindowChanged(QWindow* window);
    // Before a bit button's press: unless Main is the program's active window
    // already, runs Main's activation (its start-up) and asks for the
    // activation. Returns false when that start-up failed.
    bool ActivateOnPress();
    // Runs `body` through the error boundary; after a failure no held button
    // reports its release. Returns whether `body` completed.
    bool Guarded(const std::function<void()>& body);
    // The fail-safe release of the window's controls: the bit buttons end
    // their presses, and the program lets go of what the mouse and the
    // keyboard hold.
    void ReleaseHeldBits();

    ProgramControl& m_control;
    ProgramActions& m_program;
    ErrorBoundary& m_boundary;
    const ProgramWindows& m_windows;
    QMetaObject::Connection m_focusConnection;
    // The program's window that was active last (Main or a secondary
    // window), ignoring "none" and windows that are not the program's own.
    QPointer<QWidget> m_lastActive;
    // HoldIndicators(): runs while the hold lasts.
    QTimer m_indicatorHold;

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
