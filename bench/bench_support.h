#pragma once
// What the benchmarks share: a view that keeps the compiler from dropping the
// engine's work for the windows, and their settings record, the sample record
// of the tests with the bit modes a benchmark drives.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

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

}  // namespace ostrel::bench
