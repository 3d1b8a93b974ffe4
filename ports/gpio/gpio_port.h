#pragma once
// Eight lines of a Linux GPIO chip (/dev/gpiochipN) driven through the GPIO
// character device's uAPI v2: data line i is the i-th line of the chip the
// request lists (lines 0-7 of the chip when it lists none). The lines are
// held in one line request, as outputs, by the consumer "ostrel", for as
// long as the instance lives; no root is needed, only read and write access
// to the chip's node.

#include <cstdint>
#include <string>
#include <vector>

#include "base/file_descriptor.h"
#include "ports/gpio/gpio_chips.h"
#include "ports/port.h"

namespace ostrel {

class GpioPort final : public Port {
public:
    // The consumer name the lines are held by.
    static constexpr const char* kConsumer = "ostrel";

    // Opens the chip at `device` ("/dev/gpiochip0", root-prefixed by the
    // caller) and requests `lines` (each an offset, "17", or a line's name,
    // "GPIO17"; at most eight; empty for lines 0-7, or as many as the chip
    // has) as outputs that keep the levels they have. Throws RuntimeError:
    // 70 "Permission denied" naming the node, its owner and mode and what
    // grants access; 53 "File not found" for a missing node; 68 "Device
    // unavailable" for a node that is no GPIO chip or has gone, a line the
    // chip does not have (naming the chip's line count or names), a line
    // given twice, or a line another consumer holds (naming that consumer);
    // 57 "Device I/O error" naming the call that failed.
    explicit GpioPort(std::string device, const std::vector<std::string>& lines = {},
                      DeviceOptions options = {});
    // Releases the lines; they keep the levels the chip holds.
    ~GpioPort() override;

    GpioPort(const GpioPort&) = delete;
    GpioPort& operator=(const GpioPort&) = delete;

    // `port` is not consulted: the instance serves its chip. SetBit and
    // ClearBit set the one line and leave the others; ReadPort reads the
    // lines' values from the kernel every time. A data line with no chip
    // line reads low and clearing it does nothing; setting it throws 68
    // naming the chip and the lines it drives. A chip that has gone throws
    // 68 naming it; another failure 57 naming the call.
    void SetBit(std::int32_t port, Bit bit) override;
    void ClearBit(std::int32_t port, Bit bit) override;
    std::uint8_t ReadPort(std::int32_t port) override;

    // The descriptor for an event loop to watch: the kernel's device
    // announcements, readable when any device comes or goes (the line
    // request itself hangs up when the chip goes, but the kernel wakes
    // nobody waiting on it). When it is readable, CheckDevice() reads the
    // announcements and throws 68 naming the chip if the chip has gone.
    // Without announcements (a kernel that refuses the socket) it is the line
    // request, and the next action finds the chip gone.
    int watchDescriptor() const noexcept override {
        return m_events.valid() ? m_events.get() : m_request.get();
    }
    void CheckDevice() override;
    // Gives the lines the kernel's active-low flag, their wires kept as
    // they are (the kernel then inverts every value both ways). Throws 68
    // for a chip that has gone, 57 naming the call that failed.
    bool TakeActiveLow(std::uint8_t lines) override;

    // "gpiochip0": the chip's name, which the kernel keeps for it for as long
    // as the lines are held.
    std::string id() const override;
    const std::string& label() const noexcept { return m_label; }
    // The chip's line of each data line, in order (fewer than eight when
    // the rest are unmapped).
    const std::vector<unsigned>& offsets() const noexcept { return m_offsets; }
    // "GPIO chip gpiochip0 (cp2112_gpio) lines 0-7", for the window title.
    std::string description() const override;

private:
    std::vector<unsigned> Resolve(int chipFd, const std::vector<std::string>& lines,
                                  unsigned lineCount);
    void Request(int chipFd);
    [[noreturn]] void Fail(int err, const std::string& what);
    bool HungUp();
    void SetLine(Bit bit, bool high);
    std::string Chip() const;  // "GPIO chip gpiochip0 (cp2112_gpio)"
    std::string LinesText() const;

    std::string m_device;
    std::string m_name;
    DeviceSystem& m_system;
    std::string m_root;
    std::string m_label;
    std::vector<unsigned> m_offsets;
    std::vector<std::string> m_given;  // the lines as the request named them
    FileDescriptor m_request;          // closed through m_system
    FileDescriptor m_events;           // the device announcements, closed through m_system
};

}  // namespace ostrel
