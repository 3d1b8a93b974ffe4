#pragma once
// The USB HID relay boards this program drives.
//
// The boards (vendor 16C0, product 05DF, product name "USBRelay1",
// "USBRelay2", "USBRelay4" or "USBRelay8", the digit being the relay count)
// have one 8-byte feature report without a report number. Setting it
// switches relays: FF n switches relay n (1-based) on, FD n switches it off,
// FE all on, FC all off. Getting it returns the board's serial in bytes 0-4
// and the relay state in byte 7 (bit n-1 for relay n). Through hidraw both
// carry a leading report number 0, so the buffers here are 9 bytes.

#include <array>
#include <cstdint>
#include <string>

#include "ports/device_system.h"

namespace ostrel {

constexpr std::uint16_t kRelayVendor = 0x16c0;
constexpr std::uint16_t kRelayProduct = 0x05df;

// What a hidraw node says about itself (HIDIOCGRAWINFO, HIDIOCGRAWNAME).
struct HidIdentity {
    std::uint32_t bus = 0;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::string name;  // "www.dcttech.com USBRelay2": maker and product
};

// The relay count of the board `identity` describes (1 to 8), or 0 when it
// is not a relay board: another vendor or product, or a name without
// "USBRelayN" (other gadgets share the vendor and product number).
int RelayCount(const HidIdentity& identity);

// "16C0:05DF \"name\"", for messages about a node.
std::string IdentityText(const HidIdentity& identity);

// One feature report as hidraw carries it: the report number 0, then the
// board's eight bytes.
using FeatureReport = std::array<std::uint8_t, 9>;

enum class RelayCommand : std::uint8_t { On = 0xff, Off = 0xfd, AllOn = 0xfe, AllOff = 0xfc };

// The report that makes the board carry out `command` on relay `relay`
// (1-based; not used by AllOn and AllOff).
FeatureReport CommandReport(RelayCommand command, int relay = 0);

// The serial in a state report: its five bytes up to the first NUL, every
// byte outside printable ASCII shown as '?'.
std::string SerialOf(const FeatureReport& state);
// The relay state in a state report, bit n for relay n + 1, with the bits
// of relays the board does not have cleared.
std::uint8_t RelaysOf(const FeatureReport& state, int relayCount);

// The raw calls on an open node. Each returns 0, or the errno of the
// failure (EIO for a state report shorter than nine bytes).
int ReadIdentity(DeviceSystem& system, int fd, HidIdentity& identity);
int SendReport(DeviceSystem& system, int fd, const FeatureReport& report);
int ReadReport(DeviceSystem& system, int fd, FeatureReport& report);

}  // namespace ostrel
