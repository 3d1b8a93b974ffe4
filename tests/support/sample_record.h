#pragma once
// The one sample settings record the suites, benchmarks and probes start
// from, changed a field at a time where a case needs other values
// (RecordBuilder().Modes({...}).Captions({...})), and the exact bytes the
// writer produces for the sample itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "settings/settings_record.h"

namespace ostrel::testing {

class RecordBuilder {
public:
    // The sample: port 888, lower-case mode and style names, the pictures
    // style, bits 0..7 toggle, momentary, latched, group 1 twice, group 2,
    // none, group 4, captions "Pump", "Fan", "Lamp", "A", "B", "", "Bit 6",
    // "Bit 7".
    RecordBuilder() {
        m_record.portAddress = kFirstPortAddress;
        m_record.modeNames = {"none",    "toggle",  "momentary", "latched",
                              "group 1", "group 2", "group 3",   "group 4"};
        m_record.styleNames = {"plain", "mode names", "pictures", "colours"};
        m_record.displayStyle = DisplayStyle::StylePictures;
        m_record.bitMode = {BitMode::ModeToggle,  BitMode::ModeMomentary, BitMode::ModeLatched,
                            BitMode::ModeSwitch1, BitMode::ModeSwitch1,   BitMode::ModeSwitch2,
                            BitMode::ModeNone,    BitMode::ModeSwitch4};
        m_record.captions = {"Pump", "Fan", "Lamp", "A", "B", "", "Bit 6", "Bit 7"};
    }

    RecordBuilder& Port(std::int32_t address) {
        m_record.portAddress = address;
        return *this;
    }
    RecordBuilder& Style(DisplayStyle style) {
        m_record.displayStyle = style;
        return *this;
    }
    RecordBuilder& StyleName(std::size_t style, std::string name) {
        m_record.styleNames.at(style) = std::move(name);
        return *this;
    }
    RecordBuilder& Modes(const std::array<BitMode, kBitCount>& modes) {
        m_record.bitMode = modes;
        return *this;
    }
    RecordBuilder& Captions(const std::array<std::string, kBitCount>& captions) {
        m_record.captions = captions;
        return *this;
    }

    SettingsRecord Build() const { return m_record; }
    operator SettingsRecord() const { return m_record; }  // NOLINT: a builder reads as its record

private:
    SettingsRecord m_record;
};

inline SettingsRecord SampleRecord() {
    return RecordBuilder().Build();
}

inline const std::string kSampleBytes =
    "888\r\n"
    "none\r\ntoggle\r\nmomentary\r\nlatched\r\ngroup 1\r\ngroup 2\r\ngroup 3\r\ngroup 4\r\n"
    "plain\r\nmode names\r\npictures\r\ncolours\r\n"
    " 2 \r\n"
    " 1 \r\nPump\r\n"
    " 2 \r\nFan\r\n"
    " 3 \r\nLamp\r\n"
    " 4 \r\nA\r\n"
    " 4 \r\nB\r\n"
    " 5 \r\n\r\n"
    " 0 \r\nBit 6\r\n"
    " 7 \r\nBit 7\r\n";

}  // namespace ostrel::testing
