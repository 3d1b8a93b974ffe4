#include "tests/support/recording_port.h"

#include <memory>
#include <utility>

#include "base/runtime_error.h"

namespace ostrel::testing {

PortFactory FakeHardware::Factory() {
    return [this]() -> std::unique_ptr<PortIo> { return MakePort(); };
}

std::unique_ptr<Port> FakeHardware::MakePort() {
    return std::make_unique<RecordingPort>(*this);
}

RecordingPort::RecordingPort(FakeHardware& hw) : m_hw(hw), m_id(++hw.instancesMade) {
    if (m_hw.instancesAlive > 0)
        m_hw.twoAliveAtOnce = true;
    ++m_hw.instancesAlive;
    m_hw.m_log.push_back("new " + std::to_string(m_id));
}

RecordingPort::~RecordingPort() {
    --m_hw.instancesAlive;
    m_hw.m_log.push_back("delete " + std::to_string(m_id));
}

void RecordingPort::Call(std::int32_t port, std::string entry) {
    m_hw.addresses.push_back(port);
    if (++m_hw.portCalls == m_hw.failOnCall) {
        m_hw.m_log.push_back(entry + " fails");
        throw RuntimeError(ErrorCode::DeviceIoError,
                           "test port: call " + std::to_string(m_hw.portCalls) + " fails as asked");
    }
    m_hw.m_log.push_back(std::move(entry));
}

void RecordingPort::SetBit(std::int32_t port, Bit bit) {
    Call(port, "set " + std::to_string(bit.index()));
    m_hw.reg = static_cast<std::uint8_t>(m_hw.reg | bit.mask());
}

void RecordingPort::ClearBit(std::int32_t port, Bit bit) {
    Call(port, "clear " + std::to_string(bit.index()));
    m_hw.reg = static_cast<std::uint8_t>(m_hw.reg & ~bit.mask());
}

std::uint8_t RecordingPort::ReadPort(std::int32_t port) {
    Call(port, "read");
    return m_hw.reg;
}

}  // namespace ostrel::testing
