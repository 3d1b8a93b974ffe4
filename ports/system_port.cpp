#include "ports/system_port.h"

#include <utility>

#include "ports/active_low_port.h"

namespace ostrel {

SystemPort::SystemPort(PortRequest request, DeviceOptions devices)
    : m_request(std::move(request)), m_devices(std::move(devices)) {}

SystemPort::~SystemPort() = default;

Port& SystemPort::Bind(std::int32_t port) {
    if (!m_backend || port != m_boundPort) {
        // A real port has one holder at a time: let go before claiming anew.
        m_backend.reset();
        m_boundPort = -1;
        m_backend = OpenRequestedPort(m_request, port, m_devices);
        if (!m_backend->TakeActiveLow(m_activeLow))
            m_backend = std::make_unique<ActiveLowPort>(std::move(m_backend), m_activeLow);
        m_boundPort = port;
    }
    return *m_backend;
}

std::string SystemPort::description() const {
    return m_backend ? m_backend->description() : std::string();
}

std::string SystemPort::id() const {
    return m_backend ? m_backend->id() : std::string();
}

int SystemPort::watchDescriptor() const noexcept {
    return m_backend ? m_backend->watchDescriptor() : -1;
}

void SystemPort::CheckDevice() {
    if (m_backend)
        m_backend->CheckDevice();
}

bool SystemPort::TakeActiveLow(std::uint8_t lines) {
    m_activeLow = lines;
    return true;
}

void SystemPort::SetBit(std::int32_t port, Bit bit) {
    Bind(port).SetBit(port, bit);
}
void SystemPort::ClearBit(std::int32_t port, Bit bit) {
    Bind(port).ClearBit(port, bit);
}
std::uint8_t SystemPort::ReadPort(std::int32_t port) {
    return Bind(port).ReadPort(port);
}

}  // namespace ostrel
