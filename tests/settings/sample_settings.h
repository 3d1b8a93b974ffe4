#pragma once
// One settings record and the exact bytes the writer produces for it.

#include <string>

#include "settings/settings_record.h"

namespace ostrel::testing {

inline SettingsRecord SampleRecord() {
    SettingsRecord r;
    r.portAddress = kFirstPortAddress;
    r.modeNames = {"none",    "toggle",  "momentary", "latched",
                   "group 1", "group 2", "group 3",   "group 4"};
    r.styleNames = {"plain", "mode names", "pictures", "colours"};
    r.displayStyle = DisplayStyle::StylePictures;
    r.bitMode = {BitMode::ModeToggle,  BitMode::ModeMomentary, BitMode::ModeLatched,
                 BitMode::ModeSwitch1, BitMode::ModeSwitch1,   BitMode::ModeSwitch2,
                 BitMode::ModeNone,    BitMode::ModeSwitch4};
    r.captions = {"Pump", "Fan", "Lamp", "A", "B", "", "Bit 6", "Bit 7"};
    return r;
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
