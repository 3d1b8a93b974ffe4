// One action's round trip to a GPIO chip through the kernel's GPIO
// character device, against the bare uAPI calls the action cannot avoid.
//
// Runs as root inside the test virtual machine (scripts/bench boots it with
// hid, uhid and hid-cp2112 loaded), on a CP2112 emulated with uhid, whose
// gpiochip the kernel's driver registers. "engine" is a toggle click through
// the engine and the program's port (gpio:gpiochipN): it reads the lines,
// sets line 0 and reads them back. "raw" issues the same three calls on a
// line request for the same eight lines with the bare ioctls: get values,
// set values, get values. Times are wall-clock (the chip answers on another
// thread). Without arguments it runs 5 repetitions and reports their
// aggregates without colours; it ends with "OSTREL-VM: PASS" when both
// benchmarks ran.
//
//   gpio_bench [Google Benchmark options]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "bench/vm_bench_support.h"
#include "ports/port_request.h"
#include "tests/vm/emulated_cp2112.h"

namespace {

using namespace ostrel;

std::string g_node;

void EngineToggleClick(benchmark::State& state) {
    bench::EngineToggleClick(state, PortRequest{PortRequest::Kind::Gpio, g_node, {}, {}});
}

void RawToggleClick(benchmark::State& state) {
    const int chip = ::open(g_node.c_str(), O_RDWR | O_CLOEXEC);
    gpio_v2_line_request request{};
    for (unsigned i = 0; i < 8; ++i)
        request.offsets[i] = i;
    request.num_lines = 8;
    std::strcpy(request.consumer, "bench");
    request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    if (chip < 0 || ::ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request) != 0) {
        bench::FailRun(state, "cannot request the chip's lines");
        if (chip >= 0)
            ::close(chip);
        return;
    }
    for (auto _ : state) {
        gpio_v2_line_values values{0, 0xff};
        const bool read = ::ioctl(request.fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) == 0;
        gpio_v2_line_values line{(values.bits & 1u) ? 0u : 1u, 1};
        const bool set = ::ioctl(request.fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &line) == 0;
        gpio_v2_line_values back{0, 0xff};
        const bool readBack = ::ioctl(request.fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &back) == 0;
        benchmark::DoNotOptimize(back.bits);
        if (!read || !set || !readBack) {
            bench::FailRun(state, "a line call failed");
            break;
        }
    }
    ::close(request.fd);
    ::close(chip);
}

}  // namespace

BENCHMARK(EngineToggleClick)->Name("GpioToggleClick/engine")->UseRealTime();
BENCHMARK(RawToggleClick)->Name("GpioToggleClick/raw")->UseRealTime();

int main(int argc, char** argv) {
    // Bit 0 toggles line 0.
    return bench::RunVmBenchmarks(argc, argv, [](const auto& run) -> std::string {
        testing::EmulatedCp2112 chip;
        g_node = chip.WaitForGpioChip();
        if (g_node.empty())
            return "the emulated chip has no gpiochip";
        run();
        return {};
    });
}
