#pragma once
// What the benchmarks booted in the test virtual machine share: the toggle
// click through the engine and the program's port that each sets against the
// bare calls it cannot avoid, the count of failed runs, and their main (the
// settings file, the emulated device, the closing "OSTREL-VM: PASS" or
// "OSTREL-VM: FAIL" line the VM run looks for).

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "ports/port_request.h"

namespace ostrel::bench {

// A toggle click on bit 0 through the engine and the program's port for
// `request`, once per iteration; a RuntimeError skips the run as failed.
void EngineToggleClick(benchmark::State& state, const PortRequest& request);

// Skips the run with `why` and counts it as failed.
void FailRun(benchmark::State& state, const char* why);

// The main of a VM benchmark. Without options, Google Benchmark runs 5
// repetitions reported as aggregates without colours (the console is a log).
// It writes the settings file in which bit 0 toggles and no other bit has a
// mode, then calls `withDevice`, which brings up the emulated device and,
// while it lives, calls the run of the registered benchmarks it is given; it
// returns what kept it from doing so, or "" when it ran them. Prints the
// verdict ("OSTREL-VM: FAIL <why>" when the device or an escaping error
// stopped it) and returns the exit status: 0 only when every run passed.
int RunVmBenchmarks(int argc, char** argv,
                    const std::function<std::string(const std::function<void()>& run)>& withDevice);

}  // namespace ostrel::bench
