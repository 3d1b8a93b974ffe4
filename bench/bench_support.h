#pragma once
// What the benchmarks share: a view that keeps the compiler from dropping the
// engine's work for the windows, and their settings record, the sample record
// of the tests with the bit modes a benchmark drives.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "settings/settings_record.h"
#include "tests/support/sample_record.h"

namespace ostrel::bench {

class NullView final : public EngineView {
public:
    void ApplyBit(Bit, const BitLook& look) override { benchmark::DoNotOptimize(&look); }
    void HideBits6And7() override {}
    void ShowIndicators(const std::array<std::int16_t, kBitCount>& bitState) override {
        benchmark::DoNotOptimize(bitState.data());
    }
};

inline SettingsRecord BenchSettings(const std::array<BitMode, kBitCount>& modes) {
    SettingsRecord r = testing::SampleRecord();
    r.bitMode = modes;
    return r;
}

// Google Benchmark's start for a benchmark booted in the test virtual
// machine: without options, 5 repetitions reported as aggregates without
// colours (the console is a log).
inline void InitializeVmBenchmarks(int argc, char** argv) {
    static std::string repetitions = "--benchmark_repetitions=5";
    static std::string aggregates = "--benchmark_report_aggregates_only=true";
    static std::string plain = "--benchmark_color=false";
    static std::vector<char*> args;
    args.assign(argv, argv + argc);
    if (argc == 1) {
        args.push_back(repetitions.data());
        args.push_back(aggregates.data());
        args.push_back(plain.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

// The closing line the VM run looks for, and the exit status.
inline int VmVerdict(int failures) {
    std::printf("OSTREL-VM: %s\n", failures == 0 ? "PASS" : "FAIL");
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}

}  // namespace ostrel::bench
