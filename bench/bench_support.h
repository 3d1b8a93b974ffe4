#pragma once
// What the benchmarks share: a view that keeps the compiler from dropping the
// engine's work for the windows, their settings record, the sample record of
// the tests with the bit modes a benchmark drives, and the median of samples
// a benchmark times itself.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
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

// The median of `samples` (the upper one of an even count); none may be empty.
inline double Median(std::vector<double> samples) {
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

}  // namespace ostrel::bench
