#include "ports/active_low_port.h"

#include <utility>

namespace ostrel {

ActiveLowPort::ActiveLowPort(std::unique_ptr<Port> wire, std::uint8_t inverted)
    : m_wire(std::move(wire)), m_inverted(inverted) {}

void ActiveLowPort::SetBit(std::int32_t port, Bit bit) {
    if (m_inverted & bit.mask())
        m_wire->ClearBit(port, bit);
    else
        m_wire->SetBit(port, bit);
}

void ActiveLowPort::ClearBit(std::int32_t port, Bit bit) {
    if (m_inverted & bit.mask())
        m_wire->SetBit(port, bit);
    else
        m_wire->ClearBit(port, bit);
}

std::uint8_t ActiveLowPort::ReadPort(std::int32_t port) {
    return static_cast<std::uint8_t>(m_wire->ReadPort(port) ^ m_inverted);
}

}  // namespace ostrel
