#pragma once
// What the engine asks its window to paint. The main window implements it;
// tests use a recording view.

#include <array>
#include <cstdint>
#include <string>

#include "settings/settings_record.h"

namespace ostrel {

struct BitLook {
    std::string caption;   // the button caption, as read
    DisplayStyle style;    // the display style, as read (any value)
    BitMode mode;          // the bit's mode, as read (any value)
    std::string modeName;  // modeNames[mode], or empty for a mode outside 0..7
};

class EngineView {
public:
    virtual ~EngineView() = default;
    // Start-up step 4, once per bit 0..7 in order, right after its lines are read.
    virtual void ApplyBit(int bit, const BitLook& look) = 0;
    // Start-up step 7: hide the controls of bits 6 and 7.
    virtual void HideBits6And7() = 0;
    // After every read-back: paint indicator i filled when bitState[i] is 1.
    virtual void ShowIndicators(const std::array<std::int16_t, kBitCount>& bitState) = 0;
};

}  // namespace ostrel
