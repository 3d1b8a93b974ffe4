#include "tests/vm/emulated_relay_board.h"

#include <linux/uhid.h>

#include <algorithm>
#include <cstring>

namespace ostrel::testing {

namespace {

// The boards' report descriptor: a vendor collection with one feature
// report of eight bytes and no report number.
constexpr std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xff,  // Usage Page (vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xa1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xff, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x08,        //   Report Count (8)
    0x09, 0x00,        //   Usage (0)
    0xb2, 0x02, 0x01,  //   Feature (Data, Variable, Absolute, Buffered Bytes)
    0xc0,              // End Collection
};
static_assert(sizeof kReportDescriptor == 22);

}  // namespace

EmulatedRelayBoard::EmulatedRelayBoard(std::string serial, int relayCount, std::uint16_t bus)
    : m_serial(std::move(serial)), m_relayCount(relayCount) {
    Create({"www.dcttech.com USBRelay" + std::to_string(relayCount),
            bus,
            0x16c0,
            0x05df,
            {std::begin(kReportDescriptor), std::end(kReportDescriptor)}});
}

EmulatedRelayBoard::~EmulatedRelayBoard() {
    Stop();
}

int EmulatedRelayBoard::GetReport(std::uint8_t number, std::uint8_t type, std::uint8_t* data,
                                  std::size_t capacity) {
    if (type != UHID_FEATURE_REPORT || number != 0 || capacity < 9)
        return -1;
    // As the USB HID driver hands it to hidraw: the report number 0, then
    // the board's eight bytes.
    std::memset(data, 0, 9);
    std::memcpy(data + 1, m_serial.data(), std::min<std::size_t>(5, m_serial.size()));
    data[8] = m_relays.load();
    ++m_gets;
    return 9;
}

int EmulatedRelayBoard::SetReport(std::uint8_t number, std::uint8_t type, const std::uint8_t* data,
                                  std::size_t size) {
    if (type != UHID_FEATURE_REPORT || number != 0 || size < 1)
        return -1;
    // Without report numbers the USB driver sends what follows the leading 0.
    Carry(data + 1, size - 1u);
    ++m_sets;
    return 0;
}

void EmulatedRelayBoard::Carry(const std::uint8_t* report, std::size_t size) {
    if (size < 2)
        return;
    const std::uint8_t command = report[0];
    const int relay = report[1];
    const auto all = static_cast<std::uint8_t>((1u << m_relayCount) - 1u);
    const auto bit =
        static_cast<std::uint8_t>(relay >= 1 && relay <= m_relayCount ? 1u << (relay - 1) : 0u);
    std::uint8_t relays = m_relays.load();
    switch (command) {
        case 0xff:
            relays |= bit;
            break;
        case 0xfd:
            relays &= static_cast<std::uint8_t>(~bit);
            break;
        case 0xfe:
            relays = all;
            break;
        case 0xfc:
            relays = 0;
            break;
        default:
            return;
    }
    m_relays.store(relays);
}

}  // namespace ostrel::testing
