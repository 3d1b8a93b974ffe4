#pragma once
// An FTDI FT245R emulated as a USB gadget, for the virtual-machine test and
// benchmark: configfs makes a gadget with the chip's vendor and product
// (0403:6001), release (0600), maker, product and serial strings, FunctionFS
// gives it the chip's one vendor-class interface with bulk endpoints 0x81
// and 0x02, and binding it to one of dummy_hcd's device controllers plugs it
// into the emulated host's USB bus. The kernel's USB core (and ftdi_sio,
// which binds to it as to any FT245R) sees a real USB device.
//
// Two threads of its own do what the chip does: one answers the vendor
// requests on the control pipe (reset, set bit mode, read pins, and the
// latency timer, modem and EEPROM requests ftdi_sio makes), one takes the
// bytes of the bulk-out endpoint, each of which drives the output pins in
// bit-bang mode.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::testing {

class EmulatedFtdiBoard {
public:
    // `udc` is the device controller to plug into ("dummy_udc.0"). Needs
    // configfs mounted at /sys/kernel/config and usb_f_fs loaded. Throws
    // std::runtime_error when the gadget cannot be made.
    EmulatedFtdiBoard(std::string serial, std::string udc);
    // Unplugs the board if it is still plugged in and takes the gadget apart.
    ~EmulatedFtdiBoard();

    EmulatedFtdiBoard(const EmulatedFtdiBoard&) = delete;
    EmulatedFtdiBoard& operator=(const EmulatedFtdiBoard&) = delete;

    // The board's name under /sys/bus/usb/devices ("1-1") once the host has
    // enumerated it and `driver` (empty: any or none) is bound to its
    // interface, waited for up to 10 s; empty if that never happened.
    std::string WaitForDevice(const std::string& driver = {});

    // D0-D7 once the board has taken every byte the host has finished
    // sending (waited for up to 2 s): the host's bulk transfer completes as
    // the bulk thread is woken, before that thread has driven the pins.
    std::uint8_t pins() const;
    // What the pins read as before a program drives them (the load's levels).
    void SetPins(std::uint8_t pins) noexcept { m_pins.store(pins); }
    // The mode and direction mask of the latest set-bit-mode request.
    std::uint8_t mode() const noexcept { return m_mode.load(); }
    std::uint8_t mask() const noexcept { return m_mask.load(); }

    // The vendor requests and bulk bytes so far, in order: "reset",
    // "bitmode 01ff", "pins", "bulk a5", "latency", ...
    std::vector<std::string> log() const;
    // How many of the log's entries start with `what`.
    int Count(const std::string& what) const;

    // Pulls the board out: the gadget is unbound from its controller and the
    // host sees it disconnect.
    void Unplug();
    // Plugs it in again, powered up afresh: UART mode, the pins low.
    void Plug();

    const std::string& serial() const noexcept { return m_serial; }

private:
    void AnswerControl();  // the control thread
    void TakeBulk();       // the bulk thread
    bool BulkThreadWaits() const;
    bool Setup(const void* request);
    void Record(std::string what);

    std::string m_serial;
    std::string m_udc;
    std::string m_name;    // of the gadget and its function
    std::string m_gadget;  // its configfs folder
    std::string m_mount;   // where its FunctionFS is mounted
    int m_ep0 = -1;
    int m_bulkOut = -1;
    std::atomic<std::uint8_t> m_pins{0};
    std::atomic<std::uint8_t> m_mode{0};
    std::atomic<std::uint8_t> m_mask{0};
    mutable std::mutex m_logMutex;
    std::vector<std::string> m_log;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_plugged{false};
    std::atomic<int> m_bulkThreadId{0};
    std::thread m_control;
    std::thread m_bulk;
};

}  // namespace ostrel::testing
