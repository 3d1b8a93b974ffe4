#include "engine/system_port.h"

#include "engine/port_choice.h"
#include "engine/ppdev_port.h"
#include "engine/simulated_port.h"

namespace ostrel {

SystemPort::SystemPort() = default;
SystemPort::~SystemPort() = default;

PortIo& SystemPort::Bind(std::int32_t port) {
    if (!m_backend || port != m_boundPort) {
        // A real port has one holder at a time: let go before claiming anew.
        m_backend.reset();
        m_description.clear();
        m_boundPort = -1;
        const std::string device = ChooseParportDevice(port);
        if (device.empty()) {
            m_backend = std::make_unique<SimulatedPort>();
            m_description = "simulated port " + std::to_string(port);
        } else {
            m_backend = std::make_unique<ParportPort>(device);
            m_description = device;
        }
        m_boundPort = port;
    }
    return *m_backend;
}

void SystemPort::SetBit(std::int32_t port, std::uint8_t bit) {
    Bind(port).SetBit(port, bit);
}
void SystemPort::ClearBit(std::int32_t port, std::uint8_t bit) {
    Bind(port).ClearBit(port, bit);
}
std::uint8_t SystemPort::ReadPort(std::int32_t port) {
    return Bind(port).ReadPort(port);
}
std::string SystemPort::Description() const {
    return m_description;
}

}  // namespace ostrel
