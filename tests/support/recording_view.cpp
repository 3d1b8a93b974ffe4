#include "tests/support/recording_view.h"

#include <string>

namespace ostrel::testing {

namespace {

// "leds 1 5", or "leds -" when no bit is lit.
std::string Leds(const std::array<std::int16_t, kBitCount>& bitState) {
    std::string entry = "leds";
    for (std::size_t i = 0; i < kBitCount; ++i) {
        if (bitState[i] == 1)
            entry += " " + std::to_string(i);
    }
    return entry == "leds" ? "leds -" : entry;
}

}  // namespace

void RecordingView::ApplyBit(Bit bit, const BitLook& look) {
    applied.emplace_back(static_cast<int>(bit.index()), look);
    m_log.push_back("apply " + std::to_string(bit.index()));
}

void RecordingView::HideBits6And7() {
    ++hides;
    m_log.push_back("hide 6 7");
}

void RecordingView::ShowIndicators(const std::array<std::int16_t, kBitCount>& bitState) {
    shown.push_back(bitState);
    m_log.push_back(Leds(bitState));
}

}  // namespace ostrel::testing
