#pragma once
// The contents of the settings file "ostrel.cfg" as one record.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bit.h"

namespace ostrel {

inline constexpr int kModeCount = 8;
inline constexpr int kStyleCount = 4;

inline constexpr std::int32_t kFirstPortAddress = 888;   // "LPT 1"
inline constexpr std::int32_t kSecondPortAddress = 632;  // "LPT 2"

// The mode of one bit. Values outside 0..7 can come from a hand-edited file
// (and -1 from a setup list with no selection); they are kept as read.
enum class BitMode : std::int16_t {
    ModeNone = 0,       // the button only reads back
    ModeToggle = 1,     // each click inverts the line
    ModeMomentary = 2,  // the line is high while a mouse button is held
    ModeLatched = 3,    // the first press raises the line and latches the indicator
    ModeSwitch1 = 4,    // switch groups 1..4: exactly one member is high
    ModeSwitch2 = 5,
    ModeSwitch3 = 6,
    ModeSwitch4 = 7,
};

// What the main window shows under each button. Other values behave as 0.
enum class DisplayStyle : std::int16_t {
    StylePlain = 0,      // nothing
    StyleModeNames = 1,  // a label with the bit's mode name
    StylePictures = 2,   // a picture of the bit's mode
    StyleColours = 3,    // the button's back colour chosen by the mode
};

// The switch group (0..3) of a mode 4..7, or -1 for any other mode.
constexpr int SwitchGroupOf(BitMode mode) noexcept {
    const auto m = static_cast<int>(mode);
    return m >= 4 && m <= 7 ? m - 4 : -1;
}

// The word a message names a mode by: "none", "toggle", "momentary",
// "latched", "switch group" for modes 4..7 (the message adds its number), and
// "undefined" for a value outside 0..7.
constexpr std::string_view ModeWord(BitMode mode) noexcept {
    switch (mode) {
        case BitMode::ModeNone:
            return "none";
        case BitMode::ModeToggle:
            return "toggle";
        case BitMode::ModeMomentary:
            return "momentary";
        case BitMode::ModeLatched:
            return "latched";
        default:
            return SwitchGroupOf(mode) >= 0 ? "switch group" : "undefined";
    }
}

// Text is held as UTF-8; the file stores it in the Western code page.
struct SettingsRecord {
    std::int32_t portAddress = kFirstPortAddress;
    std::array<std::string, kModeCount> modeNames;
    std::array<std::string, kStyleCount> styleNames;
    DisplayStyle displayStyle = DisplayStyle::StylePlain;
    std::array<BitMode, kBitCount> bitMode{};
    std::array<std::string, kBitCount> captions;

    bool operator==(const SettingsRecord&) const = default;
};

}  // namespace ostrel
