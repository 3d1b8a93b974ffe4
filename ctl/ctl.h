#pragma once
// ostrelctl: drives a running Ostrel over the D-Bus session bus (the service
// of control/control_service.h). Plain C++ on libsystemd's sd-bus: one
// thread, one connection, and no bus round trip before a command's call when
// --port names the instance (one name listing when it does not).
//
// The commands are the rows of kCommands (ctl/commands.h); `ostrelctl --help`
// is made from them.
// Exit status: 0 done, 1 the program reported a run-time error, 2 bad usage
// (also: several instances and no --port), 3 no Ostrel running.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrel::ctl {

enum Status : int { kOk = 0, kRuntimeError = 1, kUsage = 2, kNotRunning = 3 };

// Runs the command line `argv` (the program name first); returns the exit
// status after printing what the command prints.
int Run(int argc, const char* const* argv);

// A time for pulse in milliseconds: "250ms", "1.5s", or a bare number of
// milliseconds (a fraction rounded to the nearest, an optional leading minus);
// nothing when `text` is no time or one beyond 2^31 - 1 ms.
std::optional<std::int64_t> ParseDuration(std::string_view text);

}  // namespace ostrel::ctl
