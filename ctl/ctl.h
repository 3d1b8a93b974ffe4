#pragma once
// ostrelctl's commands over the session bus (the service of
// control/control_service.h):
//   ostrelctl [--port PORT] click N | press N | release N | pulse N MS | get | watch
//   ostrelctl --help | --version
// Exit status: 0 done, 1 the program reported a run-time error, 2 bad usage
// (also: several instances and no --port), 3 no Ostrel running.

#include <QStringList>

namespace ostrel::ctl {

enum Status : int { kOk = 0, kRuntimeError = 1, kUsage = 2, kNotRunning = 3 };

// `arguments` as QCoreApplication::arguments() gives them (the program name
// first). Needs a QCoreApplication; `watch` runs its event loop.
int Run(const QStringList& arguments);

}  // namespace ostrel::ctl
