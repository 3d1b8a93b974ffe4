#pragma once
// A recording EngineView writing into the same timeline as the recording port.
//
// Timeline entries of the view:
//   "apply 3"              EngineView::ApplyBit for bit 3
//   "hide 6 7"             EngineView::HideBits6And7
//   "leds 1 5" / "leds -"  EngineView::ShowIndicators: the bits shown lit, or none

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/engine_view.h"
#include "tests/support/recording_port.h"

namespace ostrel::testing {

class RecordingView final : public EngineView {
public:
    explicit RecordingView(Timeline& log) : m_log(log) {}

    void ApplyBit(Bit bit, const BitLook& look) override;
    void HideBits6And7() override;
    void ShowIndicators(const std::array<std::int16_t, kBitCount>& bitState) override;

    std::vector<std::pair<int, BitLook>> applied;
    int hides = 0;
    std::vector<std::array<std::int16_t, kBitCount>> shown;

private:
    Timeline& m_log;
};

}  // namespace ostrel::testing
