#include "tests/support/config_file.h"

#include <utility>

#include "tests/support/temp_dir.h"

namespace ostrel::testing {

namespace {

std::string NumberLine(int value) {
    return (value < 0 ? "" : " ") + std::to_string(value) + " ";
}

}  // namespace

ConfigFile::ConfigFile() {
    for (std::size_t i = 0; i < kBitCount; ++i)
        m_captions[i] = "B" + std::to_string(i);
}

ConfigFile& ConfigFile::Port(std::int32_t address) {
    m_port = address;
    return *this;
}

ConfigFile& ConfigFile::Style(int style) {
    m_style = style;
    return *this;
}

ConfigFile& ConfigFile::Mode(int bit, int mode) {
    m_modes.at(static_cast<std::size_t>(bit)) = mode;
    return *this;
}

ConfigFile& ConfigFile::Modes(const std::array<int, kBitCount>& modes) {
    m_modes = modes;
    return *this;
}

ConfigFile& ConfigFile::Caption(int bit, std::string caption) {
    m_captions.at(static_cast<std::size_t>(bit)) = std::move(caption);
    return *this;
}

std::vector<std::string> ConfigFile::Lines() const {
    std::vector<std::string> lines;
    ForEachSettingsLine([&](SettingsField field, std::size_t index) {
        switch (field) {
            case SettingsField::PortAddress:
                lines.push_back(std::to_string(m_port));
                break;
            case SettingsField::ModeName:
                lines.emplace_back(kModeNames[index]);
                break;
            case SettingsField::StyleName:
                lines.emplace_back(kStyleNames[index]);
                break;
            case SettingsField::DisplayStyle:
                lines.push_back(NumberLine(m_style));
                break;
            case SettingsField::BitMode:
                lines.push_back(NumberLine(m_modes[index]));
                break;
            case SettingsField::Caption:
                lines.push_back(m_captions[index]);
                break;
        }
    });
    return lines;
}

std::string ConfigFile::Bytes(int lineCount) const {
    const auto lines = Lines();
    std::string bytes;
    for (int i = 0; i < lineCount && i < static_cast<int>(lines.size()); ++i)
        bytes += lines[static_cast<std::size_t>(i)] + "\r\n";
    return bytes;
}

void ConfigFile::WriteTo(const std::string& path, int lineCount) const {
    WriteBytes(path, Bytes(lineCount));
}

}  // namespace ostrel::testing
