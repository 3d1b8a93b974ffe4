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

#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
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

class BitButton;
class IndicatorLight;

// The window title before the port is named.
inline constexpr const char* kMainTitle = "Ostrel Rel. 1.0 Dec 06";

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
