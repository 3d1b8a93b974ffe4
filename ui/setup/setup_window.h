#pragma once
// The setup window "Ostrel Set Up". (Declaration for the main window's
// File > SetUp; the window itself lives in setup_window.cpp.)

class QWidget;

namespace ostrel {

// Shows the setup window without blocking the main window; when one is
// already open it is brought to the front instead of loading a second one.
// Any RuntimeError while loading goes through the run-time error boundary.
void OpenSetUp();

}  // namespace ostrel
