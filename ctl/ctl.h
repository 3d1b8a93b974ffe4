#pragma once
// ostrelctl's commands over the session bus (the service of
// control/control_service.h):
//   ostrelctl [--port PORT] click LINE | press LINE | release LINE | pulse LINE TIME
//                         | set LINE on|off | get | watch
//   ostrelctl ports
//   ostrelctl --help | --version
// LINE is a bit number or a button caption; TIME is 250ms, 1.5s or bare
// milliseconds.
// Exit status: 0 done, 1 the program reported a run-time error, 2 bad usage
// (also: several instances and no --port), 3 no Ostrel running.

#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel::ctl {

enum Status : int { kOk = 0, kRuntimeError = 1, kUsage = 2, kNotRunning = 3 };

// `arguments` as QCoreApplication::arguments() gives them (the program name
// first). Needs a QCoreApplication; `watch` runs its event loop.
int Run(const QStringList& arguments);

// A time for pulse in milliseconds: "250ms", "1.5s", or a bare number of
// milliseconds (a fraction rounded to the nearest); nothing when `text` is
// no time or one beyond 2^31 - 1 ms.
std::optional<qint64> ParseDuration(const QString& text);

}  // namespace ostrel::ctl
