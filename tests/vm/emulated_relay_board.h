#pragma once
// A USB HID relay board emulated from user space through uhid (see
// uhid_device.h), for the virtual-machine test and benchmark. It presents the
// board's vendor and product numbers, its name ("USBRelayN") and its 22-byte
// report descriptor (one 8-byte feature report, no report numbers), and
// answers the feature reports as the board's firmware does: a get returns the
// serial in bytes 0-4 and the relays in byte 7; a set carries out FF n / FD n
// (relay n on / off), FE / FC (all). The kernel's HID core and hidraw driver
// put the node /dev/hidrawN on top.

#include <atomic>
#include <cstdint>
#include <string>

#include "tests/vm/uhid_device.h"

namespace ostrel::testing {

class EmulatedRelayBoard final : public UhidDevice {
public:
    // `bus` as HIDIOCGRAWINFO reports it (BUS_USB, BUS_VIRTUAL, ...). Throws
    // std::runtime_error when /dev/uhid cannot create the device.
    EmulatedRelayBoard(std::string serial, int relayCount, std::uint16_t bus);
    // Unplugs the board if it is still plugged in.
    ~EmulatedRelayBoard() override;

    // The board's hidraw node, waited for (up to 5 s); empty if none came.
    std::string WaitForNode() const { return WaitForHidrawNode(); }

    // The relays as the board holds them: bit n for relay n + 1.
    std::uint8_t relays() const noexcept { return m_relays.load(); }
    // Switches the relays as another program would.
    void SetRelays(std::uint8_t relays) noexcept { m_relays.store(relays); }
    // Feature reports answered so far.
    int gets() const noexcept { return m_gets.load(); }
    int sets() const noexcept { return m_sets.load(); }

    const std::string& serial() const noexcept { return m_serial; }

private:
    int GetReport(std::uint8_t number, std::uint8_t type, std::uint8_t* data,
                  std::size_t capacity) override;
    int SetReport(std::uint8_t number, std::uint8_t type, const std::uint8_t* data,
                  std::size_t size) override;
    void Carry(const std::uint8_t* report, std::size_t size);

    std::string m_serial;
    int m_relayCount;
    std::atomic<std::uint8_t> m_relays{0};
    std::atomic<int> m_gets{0};
    std::atomic<int> m_sets{0};
};

}  // namespace ostrel::testing
