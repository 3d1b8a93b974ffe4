#pragma once
// A recording port over an in-memory data register. It writes into a
// timeline that a recording view can share, so a test can assert the exact
// order of port calls and paint calls together.
//
// Timeline entries of the port:
//   "new 2" / "delete 2"   port instance 2 made by the factory / destroyed
//   "set 4" / "clear 4"    SetBit / ClearBit of line 4 ("... fails" when injected)
//   "read"                 ReadPort

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ports/port.h"

namespace ostrel::testing {

using Timeline = std::vector<std::string>;

// The parallel port itself: its data register outlives every PortIo instance,
// as a real port's lines do.
class FakeHardware {
public:
    explicit FakeHardware(Timeline& log) : m_log(log) {}

    // Makes RecordingPorts on this hardware.
    PortFactory Factory();
    std::unique_ptr<Port> MakePort();

    std::uint8_t reg = 0;  // the data register
    int failOnCall = 0;    // the 1-based port call that throws 57; 0 = none
    int portCalls = 0;     // SetBit/ClearBit/ReadPort calls so far
    int instancesMade = 0;
    int instancesAlive = 0;
    bool twoAliveAtOnce = false;          // a new instance was made while one was held
    std::vector<std::int32_t> addresses;  // the port argument of every call
    // The id every port on it tells, as a real device's stays the same from
    // one instance to the next; empty: "recording_port_N" for instance N.
    std::string id;

private:
    friend class RecordingPort;
    Timeline& m_log;
};

class RecordingPort final : public Port {
public:
    explicit RecordingPort(FakeHardware& hw);
    ~RecordingPort() override;
    RecordingPort(const RecordingPort&) = delete;
    RecordingPort& operator=(const RecordingPort&) = delete;

    void SetBit(std::int32_t port, Bit bit) override;
    void ClearBit(std::int32_t port, Bit bit) override;
    std::uint8_t ReadPort(std::int32_t port) override;

    // "recording port 2" and "recording_port_2" for instance 2, from the start.
    std::string description() const override { return "recording port " + std::to_string(m_id); }
    std::string id() const override {
        return m_hw.id.empty() ? "recording_port_" + std::to_string(m_id) : m_hw.id;
    }

private:
    void Call(std::int32_t port, std::string entry);  // logs, counts, maybe throws

    FakeHardware& m_hw;
    int m_id;
};

}  // namespace ostrel::testing
