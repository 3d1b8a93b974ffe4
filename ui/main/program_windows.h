#pragma once
// The program's windows and the activation rule between them. Main re-runs
// its start-up each time it becomes the program's active window coming from
// one of the program's secondary windows (setup, about), not when the
// program comes to the front from another application. Because a window
// manager may activate nothing when a window closes, the program itself
// activates Main when a registered secondary window closes.

class QWidget;

namespace ostrel {

// Registers a secondary window (the setup or about window). Call once from
// its constructor; the registration ends when the window is destroyed.
void RegisterSecondaryWindow(QWidget* window);

// Registers the main window, which a closing secondary window hands the
// activation back to (while the main window is shown). The registration ends
// when the window is destroyed.
void RegisterMainWindow(QWidget* window);

// Whether `widget` is a registered secondary window or lies inside one.
bool IsSecondaryWindow(const QWidget* widget);

}  // namespace ostrel
