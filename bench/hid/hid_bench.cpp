// One action's round trip to a USB relay board through the kernel's hidraw
// driver, against the raw feature reports the action cannot avoid.
//
// Runs as root inside the test virtual machine (scripts/bench boots it with
// hid, hid-generic and uhid loaded), on an 8-relay board emulated with uhid.
// "engine" is a toggle click through the engine and the program's port
// (usbrelay:SERIAL): it reads the relays, switches relay 1 and reads them
// back. "raw" issues the same three feature reports on the board's node with
// the bare ioctls: get, set, get. Times are wall-clock (the board answers on
// another thread). Without arguments it runs 5 repetitions and reports their
// aggregates without colours; it ends with "OSTREL-VM: PASS" when both
// benchmarks ran.
//
//   hid_bench [Google Benchmark options]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/runtime_error.h"
#include "bench/bench_support.h"
#include "engine/engine.h"
#include "engine/port_request.h"
#include "engine/system_port.h"
#include "settings/settings_writer.h"
#include "tests/vm/emulated_relay_board.h"

namespace {

using namespace ostrel;

constexpr const char* kSettingsPath = "/tmp/ostrel.cfg";
constexpr const char* kSerial = "BENCH";

vm::EmulatedRelayBoard* g_board = nullptr;
std::string g_node;
int g_failures = 0;

void EngineToggleClick(benchmark::State& state) {
    try {
        bench::NullView view;
        Engine engine(
            kSettingsPath,
            [] {
                return std::make_unique<SystemPort>(
                    PortRequest{PortRequest::Kind::UsbRelay, {}, kSerial, {}});
            },
            view);
        engine.StartUp();
        for (auto _ : state)
            engine.BitClick(0);
    } catch (const RuntimeError& error) {
        ++g_failures;
        state.SkipWithError(error.what());
    }
}

void RawToggleClick(benchmark::State& state) {
    const int fd = ::open(g_node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        ++g_failures;
        state.SkipWithError("cannot open the board's node");
        return;
    }
    for (auto _ : state) {
        std::uint8_t report[9] = {0};
        const bool read = ::ioctl(fd, HIDIOCGFEATURE(sizeof report), report) == 9;
        const bool on = report[8] & 1u;
        std::uint8_t command[9] = {0, static_cast<std::uint8_t>(on ? 0xfd : 0xff), 1};
        const bool set = ::ioctl(fd, HIDIOCSFEATURE(sizeof command), command) == 9;
        std::uint8_t back[9] = {0};
        const bool readBack = ::ioctl(fd, HIDIOCGFEATURE(sizeof back), back) == 9;
        benchmark::DoNotOptimize(back[8]);
        if (!read || !set || !readBack) {
            ++g_failures;
            state.SkipWithError("a feature report failed");
            break;
        }
    }
    ::close(fd);
}

}  // namespace

BENCHMARK(EngineToggleClick)->Name("HidToggleClick/engine")->UseRealTime();
BENCHMARK(RawToggleClick)->Name("HidToggleClick/raw")->UseRealTime();

int main(int argc, char** argv) {
    bench::InitializeVmBenchmarks(argc, argv);
    try {
        // Bit 0 toggles relay 1; no other bit has a mode.
        WriteSettings(kSettingsPath, bench::BenchSettings({BitMode::ModeToggle, BitMode::ModeNone,
                                                           BitMode::ModeNone, BitMode::ModeNone,
                                                           BitMode::ModeNone, BitMode::ModeNone,
                                                           BitMode::ModeNone, BitMode::ModeNone}));
        vm::EmulatedRelayBoard board(kSerial, 8, BUS_USB);
        g_board = &board;
        g_node = board.WaitForNode();
        if (g_node.empty()) {
            std::printf("OSTREL-VM: FAIL the emulated board has no hidraw node\n");
            return 1;
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& error) {
        std::printf("OSTREL-VM: FAIL %s\n", error.what());
        return 1;
    }
    return bench::VmVerdict(g_failures);
}
