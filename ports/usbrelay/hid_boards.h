#pragma once
// Which USB HID relay boards are connected. Candidates are picked from the
// hidraw nodes' HID devices in sysfs (the uevent's HID_ID bus, vendor and
// product, and HID_NAME), whatever transport carries them; only those are
// opened, and the node itself then confirms what it is and tells the
// board's serial. Any other hidraw node is never opened. A candidate the
// user may not open still counts, so that opening it later reports the
// permission problem rather than leaving the board unused.

#include <string>
#include <vector>

#include "ports/usbrelay/hid_protocol.h"

namespace ostrel {

struct RelayBoard {
    std::string device;  // root + "/dev/hidrawN"
    int relayCount = 0;  // 1 to 8
    std::string serial;  // empty when the board could not be asked
};

// The connected relay boards, in order of serial (boards whose serial could
// not be read first, then by device). Throws nothing: a node that cannot be
// identified is left out.
std::vector<RelayBoard> ListRelayBoards(const DeviceOptions& options = {});

// The board with serial `serial`. Throws RuntimeError 68 "Device
// unavailable" naming the serial and the boards that are connected, or the
// error of opening a board whose serial could not be read (70 "Permission
// denied" with the advice of HidRelayPort).
RelayBoard FindRelayBoard(const std::string& serial, const DeviceOptions& options = {});

}  // namespace ostrel
