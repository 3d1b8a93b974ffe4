#pragma once
// A data register in memory behind the Port interface: the cost of a port
// call without any backend, for the benchmarks. The register is the caller's,
// so that it outlives every instance as a real port's lines do.

#include <cstdint>
#include <string>

#include "ports/port.h"

namespace ostrel::bench {

class MemoryPort final : public Port {
public:
    explicit MemoryPort(std::uint8_t& reg) : m_reg(reg) {}
    void SetBit(std::int32_t, Bit bit) override {
        m_reg = static_cast<std::uint8_t>(m_reg | bit.mask());
    }
    void ClearBit(std::int32_t, Bit bit) override {
        m_reg = static_cast<std::uint8_t>(m_reg & ~bit.mask());
    }
    std::uint8_t ReadPort(std::int32_t) override { return m_reg; }
    std::string description() const override { return "memory port"; }
    std::string id() const override { return "memory"; }

private:
    std::uint8_t& m_reg;
};

}  // namespace ostrel::bench
