#pragma once
// What both programs do first in main(), before the command line is read and
// before Qt or any other library acts on the process.

namespace ostrel {

// SIGTERM, SIGINT and SIGHUP are held (HoldEndSignals(), core/outside_end.h)
// before any library can make a thread: one sent while the program starts
// waits for the event loop instead of ending the process by its default
// action.
//
// A relative XDG_RUNTIME_DIR names no runtime directory (the XDG base
// directory rules ignore it), so it is dropped from the environment: Qt's
// QStandardPaths would otherwise make a folder of that name in the current
// directory while the application starts.
void BeginProcess();

}  // namespace ostrel
