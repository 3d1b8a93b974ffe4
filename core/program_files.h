#pragma once
// The files the program works on, found before its windows exist.

#include <cstdio>

#include "core/command_line.h"
#include "core/program_core.h"

namespace ostrel {

// The options for the program object: the settings file LocateSettings()
// finds for `commandLine` (when it copied the sample settings there, it says
// so on `err`), where the help file is looked for, the requested port, and
// the MQTT configuration (--mqtt, else the user's mqtt.conf when there is
// one), the line policy file (--lines, else the user's lines.conf when there
// is one) and the state folder. Throws RuntimeError as LocateSettings() does
// (53 names every place looked in), as mqtt::LoadConfig() and as
// LoadLinePolicy() do. `program` names the program on
// `err`.
ProgramOptions ProgramOptionsFor(const CommandLine& commandLine, std::FILE* err,
                                 const char* program = "ostrel");

}  // namespace ostrel
