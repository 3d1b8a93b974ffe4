#pragma once
// The PortIo the program uses: on the first call for an address it picks
// what serves that address (a real parallel port, or the simulated port where
// none does) and keeps it for the rest of its life.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/port_io.h"

namespace ostrel {

class SystemPort final : public PortIo {
public:
    SystemPort();
    ~SystemPort() override;

    void SetBit(std::int32_t port, std::uint8_t bit) override;
    void ClearBit(std::int32_t port, std::uint8_t bit) override;
    std::uint8_t ReadPort(std::int32_t port) override;

    // Which port serves, for the window title: the device ("/dev/parport0")
    // or "simulated port 888"; empty before the first call.
    std::string Description() const;

private:
    PortIo& Bind(std::int32_t port);

    std::int32_t m_boundPort = -1;
    std::unique_ptr<PortIo> m_backend;
    std::string m_description;
};

}  // namespace ostrel
