#include "ports/usbrelay/hid_boards.h"

#include "base/file_descriptor.h"
#include "base/io.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>

#include "base/runtime_error.h"
#include "ports/numbered_name.h"
#include "ports/usbrelay/hid_relay_port.h"

namespace ostrel {

namespace {

// The HID device's own uevent: HID_ID=0003:000016C0:000005DF, HID_NAME=...
bool IdentityFromSysfs(const std::string& root, const std::string& node, HidIdentity& identity) {
    std::ifstream in(root + "/sys/class/hidraw/" + node + "/device/uevent");
    bool haveId = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("HID_ID=")) {
            unsigned bus = 0, vendor = 0, product = 0;
            haveId = std::sscanf(line.c_str() + 7, "%x:%x:%x", &bus, &vendor, &product) == 3 &&
                     vendor <= 0xffff && product <= 0xffff;
            identity.bus = bus;
            identity.vendor = static_cast<std::uint16_t>(vendor);
            identity.product = static_cast<std::uint16_t>(product);
        } else if (line.starts_with("HID_NAME=")) {
            identity.name = line.substr(9);
        }
    }
    return haveId;
}

// The board behind `device`, if it is one: relayCount 0 otherwise. Only a
// node whose HID device sysfs names as a relay board is opened: any other
// (a security key, a keyboard) is none of this program's business, and
// opening it could disturb it.
RelayBoard Identify(DeviceSystem& system, const std::string& root, const std::string& node,
                    const std::string& device) {
    RelayBoard board{device, 0, {}};
    HidIdentity listed;
    if (!IdentityFromSysfs(root, node, listed) || RelayCount(listed) == 0)
        return board;
    // Asking a board who it is writes nothing: the node is opened for reading.
    const FileDescriptor fd(
        RetryOnInterrupt(
            [&] { return system.Open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }),
        [&system](int open) { return system.Close(open); });
    if (!fd.valid()) {
        // Opening it later reports the permission problem instead of
        // leaving the board unused.
        if (errno == EACCES || errno == EPERM)
            board.relayCount = RelayCount(listed);
        return board;
    }
    // The node itself has the last word.
    HidIdentity identity;
    if (ReadIdentity(system, fd.get(), identity) == 0) {
        board.relayCount = RelayCount(identity);
        FeatureReport state;
        if (board.relayCount > 0 && ReadReport(system, fd.get(), state) == 0)
            board.serial = SerialOf(state);
    }
    return board;
}

}  // namespace

std::vector<RelayBoard> ListRelayBoards(const DeviceOptions& options) {
    DeviceSystem& system = options.system ? *options.system : SystemDevice();
    const std::vector<std::pair<int, std::string>> nodes =
        NumberedEntries(options.root + "/dev", "hidraw");
    std::vector<RelayBoard> boards;
    for (const auto& [number, name] : nodes) {
        RelayBoard board = Identify(system, options.root, name, options.root + "/dev/" + name);
        if (board.relayCount > 0)
            boards.push_back(std::move(board));
    }
    std::stable_sort(boards.begin(), boards.end(),
                     [](const RelayBoard& a, const RelayBoard& b) { return a.serial < b.serial; });
    return boards;
}

RelayBoard FindRelayBoard(const std::string& serial, const DeviceOptions& options) {
    const std::vector<RelayBoard> boards = ListRelayBoards(options);
    for (const RelayBoard& board : boards) {
        if (board.serial == serial)
            return board;
    }
    // A board that would not tell its serial may be the one: opening it
    // says why it would not (most often the permission).
    for (const RelayBoard& board : boards) {
        if (board.serial.empty() && HidRelayPort(board.device, options).serial() == serial)
            return {board.device, board.relayCount, serial};
    }
    std::string connected;
    for (const RelayBoard& board : boards) {
        connected += connected.empty() ? "" : ", ";
        connected += board.serial.empty() ? board.device + " (serial unreadable)"
                                          : board.serial + " on " + board.device;
    }
    throw RuntimeError(ErrorCode::DeviceUnavailable,
                       "No USB relay board with serial " + Quoted(serial) + " is connected" +
                           (connected.empty() ? std::string(": no relay board is connected.")
                                              : " (connected: " + connected + ")."));
}

}  // namespace ostrel
