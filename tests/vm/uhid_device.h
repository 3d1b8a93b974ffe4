#pragma once
// A HID device made from user space through the kernel's uhid driver
// (/dev/uhid), for the virtual-machine tests and benchmarks. A thread of its
// own answers the kernel's get- and set-report requests through the two
// handlers a device kind gives; the kernel's HID core puts its drivers (hidraw,
// hid-cp2112, ...) on top as it does for a device on the USB bus.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::testing {

class UhidDevice {
public:
    // What the device says about itself when it is created.
    struct Identity {
        std::string name;
        std::uint16_t bus = 0;  // BUS_USB, BUS_VIRTUAL, ...
        std::uint16_t vendor = 0;
        std::uint16_t product = 0;
        std::vector<std::uint8_t> reportDescriptor;
    };

    virtual ~UhidDevice();
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    // Pulls the device out: the kernel removes the HID device and what its
    // drivers made of it. Does nothing the second time.
    void Unplug();

    // The device's hidraw node, waited for (up to 5 s); empty if none came.
    std::string WaitForHidrawNode() const;
    // The HID device's folder in sysfs, waited for (up to 5 s); empty if none came.
    std::string WaitForSysfsDevice() const;

    const std::string& phys() const noexcept { return m_phys; }

protected:
    UhidDevice();
    // Starts answering, then creates the device (a driver may ask for reports
    // while it binds, before creating returns). Throws std::runtime_error
    // when /dev/uhid cannot create it.
    void Create(const Identity& identity);
    // Unplugs the device and stops the thread; a device kind calls it first
    // in its destructor, so that no handler runs on a half-destroyed object.
    void Stop();

    // The answers, called on the device's thread. `type` is a UHID_*_REPORT
    // value. A get fills `data` (the report number first) and returns its
    // size; a set gets the report as the driver sent it, its number first.
    // Either returns a negative value to fail the request with EIO.
    virtual int GetReport(std::uint8_t number, std::uint8_t type, std::uint8_t* data,
                          std::size_t capacity) = 0;
    virtual int SetReport(std::uint8_t number, std::uint8_t type, const std::uint8_t* data,
                          std::size_t size) = 0;

private:
    void Answer();  // the thread

    std::string m_phys;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_plugged{false};
    std::thread m_thread;
};

}  // namespace ostrel::testing
