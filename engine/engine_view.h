#pragma once
// What the engine asks its window to paint. The main window implements it;
// tests use a recording view.

#include <array>
#include <cstdint>
#include <string>

#include "base/bit.h"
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
    // Called by a start-up once per bit 0..7 in order, as soon as that bit's
    // mode and caption have been read (so a short file paints the bits before
    // the missing line and no others).
    virtual void ApplyBit(Bit bit, const BitLook& look) = 0;
    // Called by a start-up after every line is low again and the first member
    // of each switch group is high: hide the controls of bits 6 and 7.
    virtual void HideBits6And7() = 0;
    // After every read-back: paint indicator i filled when bitState[i] is 1.
    virtual void ShowIndicators(const std::array<std::int16_t, kBitCount>& bitState) = 0;
};

// The view of a program without windows (the service): paints nothing.
class NoView final : public EngineView {
public:
    void ApplyBit(Bit, const BitLook&) override {}
    void HideBits6And7() override {}
    void ShowIndicators(const std::array<std::int16_t, kBitCount>&) override {}
};

// A view that passes every call on to the view attached to it, and paints
// nothing while none is: the owner of an engine is made before its window.
class AttachableView final : public EngineView {
public:
    // `view` (nullptr: none) must outlive its attachment.
    void Attach(EngineView* view) noexcept { m_view = view; }
    void ApplyBit(Bit bit, const BitLook& look) override {
        if (m_view != nullptr)
            m_view->ApplyBit(bit, look);
    }
    void HideBits6And7() override {
        if (m_view != nullptr)
            m_view->HideBits6And7();
    }
    void ShowIndicators(const std::array<std::int16_t, kBitCount>& bitState) override {
        if (m_view != nullptr)
            m_view->ShowIndicators(bitState);
    }

private:
    EngineView* m_view = nullptr;
};

}  // namespace ostrel
