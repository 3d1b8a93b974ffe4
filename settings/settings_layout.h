#pragma once
// The order of the 30 lines of "ostrel.cfg", written down once: a header
// (the port address, the eight mode names, the four style names, the display
// style), then each bit's mode and caption in turn. The reader, the writer
// and the test builders walk these tables instead of spelling the order out.

#include <array>
#include <cstddef>

#include "settings/settings_record.h"

namespace ostrel {

enum class SettingsField {
    PortAddress,   // a 32-bit number
    ModeName,      // text, one line per mode
    StyleName,     // text, one line per display style
    DisplayStyle,  // a 16-bit number
    BitMode,       // a 16-bit number, one line per bit
    Caption,       // text, one line per bit
};

// `count` lines of one field in a row.
struct SettingsFieldRun {
    SettingsField field;
    std::size_t count;
};

inline constexpr std::array<SettingsFieldRun, 4> kSettingsHeader{{
    {SettingsField::PortAddress, 1},
    {SettingsField::ModeName, kModeCount},
    {SettingsField::StyleName, kStyleCount},
    {SettingsField::DisplayStyle, 1},
}};

// The lines of one bit, repeated for bits 0 to 7 after the header.
inline constexpr std::array<SettingsField, 2> kSettingsBitLines{SettingsField::BitMode,
                                                                SettingsField::Caption};

constexpr int HeaderLineCount() noexcept {
    std::size_t lines = 0;
    for (const SettingsFieldRun& run : kSettingsHeader)
        lines += run.count;
    return static_cast<int>(lines);
}

inline constexpr int kSettingsLineCount =
    HeaderLineCount() + static_cast<int>(kBitCount * kSettingsBitLines.size());
static_assert(kSettingsLineCount == 30);

// Calls visit(field, index) for every line of the header in file order;
// `index` counts the lines of a run (the mode name's number), 0 for a single line.
template <class Visit>
constexpr void ForEachHeaderLine(Visit&& visit) {
    for (const SettingsFieldRun& run : kSettingsHeader) {
        for (std::size_t index = 0; index < run.count; ++index)
            visit(run.field, index);
    }
}

// Calls visit(field) for each line of one bit in file order.
template <class Visit>
constexpr void ForEachBitLine(Visit&& visit) {
    for (const SettingsField field : kSettingsBitLines)
        visit(field);
}

// Calls visit(field, index) for all 30 lines in file order; for a bit's lines
// `index` is the bit.
template <class Visit>
constexpr void ForEachSettingsLine(Visit&& visit) {
    ForEachHeaderLine(visit);
    for (std::size_t bit = 0; bit < kBitCount; ++bit)
        ForEachBitLine([&](SettingsField field) { visit(field, bit); });
}

}  // namespace ostrel
