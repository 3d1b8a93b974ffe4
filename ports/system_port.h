#pragma once
// The port the program uses: on the first call for an address it opens what
// the port request asks for (by default a real parallel port serving that
// address, or the simulated port where none does), and keeps it until a call
// names another address. Asked what it is, it tells what it has bound.

#include <cstdint>
#include <memory>
#include <string>

#include "ports/port.h"
#include "ports/port_request.h"

namespace ostrel {

class SystemPort final : public Port {
public:
    // `devices` as for OpenRequestedPort. Opening the device happens at the
    // first call, which throws what OpenRequestedPort throws.
    explicit SystemPort(PortRequest request = {}, DeviceOptions devices = {});
    ~SystemPort() override;
    SystemPort(const SystemPort&) = delete;
    SystemPort& operator=(const SystemPort&) = delete;

    void SetBit(std::int32_t port, Bit bit) override;
    void ClearBit(std::int32_t port, Bit bit) override;
    std::uint8_t ReadPort(std::int32_t port) override;

    // The bound device's; empty, -1 and nothing before the first call.
    std::string description() const override;
    std::string id() const override;
    int watchDescriptor() const noexcept override;
    void CheckDevice() override;
    // Kept for every device it binds from then on: each is asked to take the
    // lines itself, and is put behind an ActiveLowPort when it cannot.
    // Throws nothing.
    bool TakeActiveLow(std::uint8_t lines) override;

private:
    Port& Bind(std::int32_t port);

    PortRequest m_request;
    DeviceOptions m_devices;
    std::int32_t m_boundPort = -1;
    std::uint8_t m_activeLow = 0;
    std::unique_ptr<Port> m_backend;
};

}  // namespace ostrel
