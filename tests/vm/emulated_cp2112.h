#pragma once
// A Silicon Labs CP2112 (USB HID to SMBus bridge with eight GPIO pins,
// 10C4:EA90) emulated from user space through uhid (see uhid_device.h), so
// that the kernel's own hid-cp2112 driver binds to it and registers a real
// gpiochip ("cp2112_gpio", eight lines). It answers the feature reports the
// driver uses as the chip does: version (05), SMBus configuration (06), GPIO
// configuration (02: direction, push-pull, special functions, clock), GPIO
// get (03: the output latch for output pins, the pin level for inputs), GPIO
// set (04: values and a mask) and the lock byte (20).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "tests/vm/uhid_device.h"

namespace ostrel::testing {

class EmulatedCp2112 final : public UhidDevice {
public:
    // Throws std::runtime_error when /dev/uhid cannot create the device.
    EmulatedCp2112();
    ~EmulatedCp2112() override;

    // The gpiochip the driver registered for this chip ("/dev/gpiochip0"),
    // waited for (up to 5 s); empty if none came.
    std::string WaitForGpioChip() const;

    // The output latch, bit n for GPIO.n.
    std::uint8_t latch() const noexcept { return m_latch.load(); }
    // Sets the latch as another program driving the chip would.
    void SetLatch(std::uint8_t latch) noexcept { m_latch.store(latch); }
    // Which pins are outputs (GPIO configuration byte 1).
    std::uint8_t outputs() const noexcept { return m_outputs.load(); }
    // Makes outputs of `outputs` as another program configuring the chip would.
    void SetOutputs(std::uint8_t outputs) noexcept { m_outputs.store(outputs); }
    // The levels the input pins see from outside.
    void SetInputLevels(std::uint8_t levels) noexcept { m_inputs.store(levels); }

    // GPIO reports answered so far: gets (03) and sets (04).
    int gpioGets() const noexcept { return m_gets.load(); }
    int gpioSets() const noexcept { return m_sets.load(); }

private:
    int GetReport(std::uint8_t number, std::uint8_t type, std::uint8_t* data,
                  std::size_t capacity) override;
    int SetReport(std::uint8_t number, std::uint8_t type, const std::uint8_t* data,
                  std::size_t size) override;

    std::atomic<std::uint8_t> m_latch{0};
    std::atomic<std::uint8_t> m_outputs{0};  // after reset every pin is an input
    std::atomic<std::uint8_t> m_inputs{0};
    std::atomic<std::uint8_t> m_pushPull{0};
    std::atomic<int> m_gets{0};
    std::atomic<int> m_sets{0};
    std::mutex m_smbusLock;
    std::uint8_t m_smbus[14] = {0x06, 0x00, 0x01, 0x86, 0xa0, 0x02, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
};

}  // namespace ostrel::testing
