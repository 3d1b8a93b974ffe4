#pragma once
// The program once its QApplication exists: the fonts and icon, the main
// window on the system's parallel port (or the simulated one), its load,
// show and activation, and the event loop.

class QApplication;

namespace ostrel {

// Returns the program's exit status. A run-time error during start-up is
// reported and ends the program with status 1.
int RunProgram(QApplication& app);

}  // namespace ostrel
