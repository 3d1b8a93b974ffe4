#pragma once
// A USB HID relay board emulated from user space through the kernel's uhid
// driver (/dev/uhid), for the virtual-machine test and benchmark. It presents
// the board's vendor and product numbers, its name ("USBRelayN") and its
// 22-byte report descriptor (one 8-byte feature report, no report numbers),
// and a thread of its own answers the feature reports as the board's
// firmware does: a get returns the serial in bytes 0-4 and the relays in
// byte 7; a set carries out FF n / FD n (relay n on / off), FE / FC (all).
// The kernel's HID core and hidraw driver put the node /dev/hidrawN on top.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace ostrel::vm {

class EmulatedRelayBoard {
public:
    // `bus` as HIDIOCGRAWINFO reports it (BUS_USB, BUS_VIRTUAL, ...). Throws
    // std::runtime_error when /dev/uhid cannot create the device.
    EmulatedRelayBoard(std::string serial, int relayCount, std::uint16_t bus);
    // Unplugs the board if it is still plugged in.
    ~EmulatedRelayBoard();

    EmulatedRelayBoard(const EmulatedRelayBoard&) = delete;
    EmulatedRelayBoard& operator=(const EmulatedRelayBoard&) = delete;

    // The board's hidraw node, waited for (up to 5 s); empty if none came.
    std::string WaitForNode();

    // The relays as the board holds them: bit n for relay n + 1.
    std::uint8_t relays() const noexcept { return m_relays.load(); }
    // Switches the relays as another program would.
    void SetRelays(std::uint8_t relays) noexcept { m_relays.store(relays); }
    // Feature reports answered so far.
    int gets() const noexcept { return m_gets.load(); }
    int sets() const noexcept { return m_sets.load(); }

    // Pulls the board out: the kernel removes the HID device and its node.
    void Unplug();

    const std::string& serial() const noexcept { return m_serial; }
    const std::string& phys() const noexcept { return m_phys; }

private:
    void Answer();  // the thread
    void Carry(const std::uint8_t* report, std::size_t size);

    std::string m_serial;
    int m_relayCount;
    std::string m_phys;
    int m_fd = -1;
    std::atomic<std::uint8_t> m_relays{0};
    std::atomic<int> m_gets{0};
    std::atomic<int> m_sets{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_plugged{false};
    std::thread m_thread;
};

}  // namespace ostrel::vm
