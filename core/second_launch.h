#pragma once
// A second launch on a port that a running instance already serves brings
// that instance's main window to the front instead of opening another
// (ports are told apart as their bus names are: control/bus_names.h).

#include "core/program_core.h"

namespace ostrel {

// The id of the port `options` would run on (ports/port.h: "parport0",
// "simulated888", "usbrelay_QAAMZ"), or empty when it cannot be told without
// opening the port (the settings cannot be read, a node is no relay board).
// Throws nothing.
std::string InstancePortIdFor(const ProgramOptions& options);

// When an instance on the port `options` asks for is running (its mark is
// held: control/instance_mark.h), asks it over the session bus to bring its
// window to the front and returns true; the launch then ends with status 0.
// Returns false, having joined no bus, when none runs, and false when the
// running one does not answer. Throws nothing.
bool BringRunningInstanceForward(const ProgramOptions& options);

}  // namespace ostrel
