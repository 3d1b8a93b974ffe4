#pragma once
// A real parallel port driven through the kernel's ppdev driver
// (/dev/parportN). No root, no direct port I/O: the user needs read and write
// access to the device, normally by membership of its group (lp).

#include <chrono>
#include <cstdint>
#include <string>

#include "base/file_descriptor.h"
#include "ports/device_system.h"
#include "ports/port.h"

namespace ostrel {

// How long the claim waits by default for another holder to let the port go.
inline constexpr std::chrono::milliseconds kClaimTimeout{2000};

class ParportPort final : public Port {
public:
    // Opens `device` ("/dev/parport0"), claims the port for the life of the
    // instance and sets compatibility mode with the data lines driving
    // outputs; the lines keep the levels they have. Throws RuntimeError:
    // 70 "Permission denied" (the detail names the device's group and how to
    // join it), 53 "File not found" for a missing device, 68 "Device
    // unavailable" when the port has no driver or another program or driver
    // holds it beyond `claimTimeout` (the detail names the likely holder), 57
    // "Device I/O error" naming the call that failed. `devices`' root
    // prefixes /proc where the port looks up who holds it.
    explicit ParportPort(std::string device, DeviceOptions devices = {},
                         std::chrono::milliseconds claimTimeout = kClaimTimeout);
    // Releases the port and closes the device; the data lines keep their levels.
    ~ParportPort() override;

    ParportPort(const ParportPort&) = delete;
    ParportPort& operator=(const ParportPort&) = delete;

    // `port` is not consulted: the instance serves its device. Each throws
    // RuntimeError 57 "Device I/O error" naming the device and the call.
    void SetBit(std::int32_t port, Bit bit) override;
    void ClearBit(std::int32_t port, Bit bit) override;
    std::uint8_t ReadPort(std::int32_t port) override;

    const std::string& device() const noexcept { return m_device; }
    // The device as given ("/dev/parport0"), and its name ("parport0").
    std::string description() const override { return m_device; }
    std::string id() const override;

private:
    void Claim(std::chrono::milliseconds timeout);
    void Control(unsigned long request, const char* name, void* arg);
    void WriteData(std::uint8_t value);

    std::string m_device;
    std::string m_root;
    DeviceSystem& m_system;
    FileDescriptor m_fd;  // closed through the seam
};

// The detail of a refused open of `device`: its mode and group, and the udev
// rule or group that would grant access.
std::string ParportPermissionDetail(const std::string& device);

// The name of what holds the port of `device` now ("lp", "ppdev0"), from
// /proc/sys/dev/parport/parportN/devices/active under `root`; empty when
// nothing does or it is unknown.
std::string ParportHolder(const std::string& device, const std::string& root = {});

}  // namespace ostrel
