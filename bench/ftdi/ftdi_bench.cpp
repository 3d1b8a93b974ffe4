// One action's round trip to an FTDI bit-bang board through the kernel's
// usbfs, against the bare transfers the action cannot avoid.
//
// Runs as root inside the test virtual machine (scripts/bench boots it like
// the FTDI VM test), on an FT245R emulated as a USB gadget on dummy_hcd.
// "engine" is a toggle click through the engine and the program's port
// (ftdi:SERIAL): it reads the pins, sends the chip one byte and reads the
// pins back. "raw" issues the same three transfers on the board's node with
// the bare ioctls: read pins, bulk byte, read pins. Times are wall-clock (the
// board answers on other threads). Without arguments it runs 5 repetitions
// and reports their aggregates without colours; it ends with
// "OSTREL-VM: PASS" when both benchmarks ran.
//
//   ftdi_bench [Google Benchmark options]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "bench/vm_bench_support.h"
#include "ports/ftdi/ftdi_boards.h"
#include "ports/port_request.h"
#include "tests/vm/emulated_ftdi_board.h"

namespace {

using namespace ostrel;

constexpr const char* kSerial = "BENCH01";

void EngineToggleClick(benchmark::State& state) {
    bench::EngineToggleClick(state, PortRequest{PortRequest::Kind::Ftdi, {}, kSerial});
}

bool ReadPins(int fd, std::uint8_t& pins) {
    usbdevfs_ctrltransfer transfer{0xc0, 0x0c, 0, 1, 1, 1000, &pins};
    return ::ioctl(fd, USBDEVFS_CONTROL, &transfer) == 1;
}

// The board is claimed by the engine benchmark's port and let go again; the
// raw one claims it on a node of its own, already in bit-bang mode.
void RawToggleClick(benchmark::State& state) {
    const std::string node = FindFtdiBoard(kSerial).node;
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    unsigned interface = 0;
    if (fd < 0 || ::ioctl(fd, USBDEVFS_CLAIMINTERFACE, &interface) != 0) {
        bench::FailRun(state, "cannot open and claim the board");
        if (fd >= 0)
            ::close(fd);
        return;
    }
    for (auto _ : state) {
        std::uint8_t pins = 0;
        const bool read = ReadPins(fd, pins);
        std::uint8_t byte = static_cast<std::uint8_t>(pins ^ 1u);
        usbdevfs_bulktransfer bulk{0x02, 1, 1000, &byte};
        const bool sent = ::ioctl(fd, USBDEVFS_BULK, &bulk) == 1;
        std::uint8_t back = 0;
        const bool readBack = ReadPins(fd, back);
        benchmark::DoNotOptimize(back);
        if (!read || !sent || !readBack) {
            bench::FailRun(state, "a transfer failed");
            break;
        }
    }
    ::close(fd);
}

}  // namespace

BENCHMARK(EngineToggleClick)->Name("FtdiToggleClick/engine")->UseRealTime();
BENCHMARK(RawToggleClick)->Name("FtdiToggleClick/raw")->UseRealTime();

int main(int argc, char** argv) {
    // Bit 0 toggles pin D0.
    return bench::RunVmBenchmarks(argc, argv, [](const auto& run) -> std::string {
        testing::EmulatedFtdiBoard board(kSerial, "dummy_udc.0");
        if (board.WaitForDevice("ftdi_sio").empty())
            return "the emulated board was not enumerated";
        run();
        return {};
    });
}
