#pragma once
// A data register in memory behind the PortIo interface: the cost of a port
// call without any backend, for the benchmarks. The register is the caller's,
// so that it outlives every instance as a real port's lines do.

#include <cstdint>

#include "engine/port_io.h"

namespace ostrel::bench {

class MemoryPort final : public PortIo {
public:
    explicit MemoryPort(std::uint8_t& reg) : m_reg(reg) {}
    void SetBit(std::int32_t, Bit bit) override {
        m_reg = static_cast<std::uint8_t>(m_reg | bit.mask());
    }
    void ClearBit(std::int32_t, Bit bit) override {
        m_reg = static_cast<std::uint8_t>(m_reg & ~bit.mask());
    }
    std::uint8_t ReadPort(std::int32_t) override { return m_reg; }

private:
    std::uint8_t& m_reg;
};

}  // namespace ostrel::bench
