#pragma once
// An "ostrel.cfg" built line by line, as the program writes it: CR LF line
// ends, number lines as " 4 " / "-1 ". The port, the modes and the style are
// plain ints and captions are kept whole, so that values the writer would
// never produce can be written too.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings_layout.h"

namespace ostrel::testing {

class ConfigFile {
public:
    ConfigFile();

    ConfigFile& Port(std::int32_t address);
    ConfigFile& Style(int style);
    ConfigFile& Mode(int bit, int mode);
    ConfigFile& Modes(const std::array<int, kBitCount>& modes);
    ConfigFile& Caption(int bit, std::string caption);

    // The 30 lines without their ends.
    std::vector<std::string> Lines() const;
    // The first `lineCount` lines, each ending in CR LF.
    std::string Bytes(int lineCount = kSettingsLineCount) const;
    void WriteTo(const std::string& path, int lineCount = kSettingsLineCount) const;

    static constexpr std::array<const char*, kModeCount> kModeNames = {
        "None", "Toggle", "Momentary", "Latched", "Switch 1", "Switch 2", "Switch 3", "Switch 4"};
    static constexpr std::array<const char*, kStyleCount> kStyleNames = {"Plain", "Mode names",
                                                                         "Pictures", "Colours"};

private:
    std::int32_t m_port = kFirstPortAddress;
    int m_style = 0;
    std::array<int, kBitCount> m_modes{};
    std::array<std::string, kBitCount> m_captions;
};

}  // namespace ostrel::testing
