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

#include <cstdint>
#include <string>

#include "bench/vm_bench_support.h"
#include "ports/port_request.h"
#include "tests/vm/emulated_relay_board.h"

namespace {

using namespace ostrel;

constexpr const char* kSerial = "BENCH";

std::string g_node;

void EngineToggleClick(benchmark::State& state) {
    bench::EngineToggleClick(state, PortRequest{PortRequest::Kind::UsbRelay, {}, kSerial, {}});
}

void RawToggleClick(benchmark::State& state) {
    const int fd = ::open(g_node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        bench::FailRun(state, "cannot open the board's node");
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
            bench::FailRun(state, "a feature report failed");
            break;
        }
    }
    ::close(fd);
}

}  // namespace

BENCHMARK(EngineToggleClick)->Name("HidToggleClick/engine")->UseRealTime();
BENCHMARK(RawToggleClick)->Name("HidToggleClick/raw")->UseRealTime();

int main(int argc, char** argv) {
    // Bit 0 toggles relay 1.
    return bench::RunVmBenchmarks(argc, argv, [](const auto& run) -> std::string {
        testing::EmulatedRelayBoard board(kSerial, 8, BUS_USB);
        g_node = board.WaitForNode();
        if (g_node.empty())
            return "the emulated board has no hidraw node";
        run();
        return {};
    });
}
