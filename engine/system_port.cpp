#include "engine/system_port.h"

#include <utility>

#include "engine/ftdi_port.h"
#include "engine/hid_relay_port.h"

namespace ostrel {

SystemPort::SystemPort(PortRequest request, PortBound bound, std::string root, HidSystem* hid)
    : m_request(std::move(request)),
      m_bound(std::move(bound)),
      m_root(std::move(root)),
      m_hid(hid) {}

SystemPort::~SystemPort() {
    LetGo();
}

void SystemPort::LetGo() noexcept {
    m_relayBoard = nullptr;
    m_ftdiBoard = nullptr;
    m_backend.reset();
    m_boundPort = -1;
    if (!m_description.empty()) {
        m_description.clear();
        if (m_bound)
            m_bound(m_description);
    }
}

PortIo& SystemPort::Bind(std::int32_t port) {
    if (!m_backend || port != m_boundPort) {
        // A real port has one holder at a time: let go before claiming anew.
        LetGo();
        OpenedPort opened = OpenRequestedPort(m_request, port, m_root, m_hid);
        m_backend = std::move(opened.port);
        m_relayBoard = opened.relayBoard;
        m_ftdiBoard = opened.ftdiBoard;
        m_description = std::move(opened.description);
        m_boundPort = port;
        if (m_bound)
            m_bound(m_description);
    }
    return *m_backend;
}

int SystemPort::WatchDescriptor() const noexcept {
    if (m_ftdiBoard)
        return m_ftdiBoard->descriptor();
    return m_relayBoard ? m_relayBoard->descriptor() : -1;
}

void SystemPort::CheckDevice() {
    if (m_relayBoard)
        m_relayBoard->CheckConnected();
    if (m_ftdiBoard)
        m_ftdiBoard->CheckConnected();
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
