#pragma once
// A port whose chosen lines are active-low: the line is on when its wire is
// low. It stands between the engine and the backend, so that everything
// above it (the indicators, the controls) deals in the lines' logical
// states and only the wire is inverted: SetBit of an inverted line lowers
// its wire, ClearBit raises it, and ReadPort reports its wire inverted.

#include <cstdint>
#include <memory>

#include "ports/port.h"

namespace ostrel {

class ActiveLowPort final : public Port {
public:
    // `inverted`: bit i set for each active-low data line i. Throws nothing.
    ActiveLowPort(std::unique_ptr<Port> wire, std::uint8_t inverted);

    // What the backend's calls throw.
    void SetBit(std::int32_t port, Bit bit) override;
    void ClearBit(std::int32_t port, Bit bit) override;
    std::uint8_t ReadPort(std::int32_t port) override;

    // The backend's.
    std::string description() const override { return m_wire->description(); }
    std::string id() const override { return m_wire->id(); }
    int watchDescriptor() const noexcept override { return m_wire->watchDescriptor(); }
    void CheckDevice() override { m_wire->CheckDevice(); }

private:
    std::unique_ptr<Port> m_wire;
    std::uint8_t m_inverted;
};

}  // namespace ostrel
