#pragma once
// Test doubles for the engine: a recording port over an in-memory data
// register, a recording view and a settings-file builder (the scratch
// directory comes from the settings tests' test_files.h). The port and the view write into one
// shared timeline, so a test can assert the exact order of port calls and paint calls together.
//
// Timeline entries:
//   "new 2" / "delete 2"   port instance 2 made by the factory / destroyed
//   "set 4" / "clear 4"    SetBit / ClearBit of line 4 ("... fails" when injected)
//   "read"                 ReadPort
//   "apply 3"              EngineView::ApplyBit for bit 3
//   "hide 6 7"             EngineView::HideBits6And7
//   "leds 1 5" / "leds -"  EngineView::ShowIndicators: the bits shown lit, or none

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_view.h"
#include "engine/port_io.h"
#include "settings/settings_record.h"
#include "tests/settings/test_files.h"

namespace ostrel::testing {

using Timeline = std::vector<std::string>;

// The parallel port itself: its data register outlives every PortIo instance,
// as a real port's lines do.
class FakeHardware {
public:
    explicit FakeHardware(Timeline& log) : m_log(log) {}

    // Makes RecordingPorts on this hardware.
    PortFactory Factory();

    std::uint8_t reg = 0;  // the data register
    int failOnCall = 0;    // the 1-based port call that throws 57; 0 = none
    int portCalls = 0;     // SetBit/ClearBit/ReadPort calls so far
    int instancesMade = 0;
    int instancesAlive = 0;
    bool twoAliveAtOnce = false;          // a new instance was made while one was held
    std::vector<std::int32_t> addresses;  // the port argument of every call

private:
    friend class RecordingPort;
    Timeline& m_log;
};

class RecordingPort final : public PortIo {
public:
    explicit RecordingPort(FakeHardware& hw);
    ~RecordingPort() override;
    RecordingPort(const RecordingPort&) = delete;
    RecordingPort& operator=(const RecordingPort&) = delete;

    void SetBit(std::int32_t port, Bit bit) override;
    void ClearBit(std::int32_t port, Bit bit) override;
    std::uint8_t ReadPort(std::int32_t port) override;

private:
    void Call(std::int32_t port, std::string entry);  // logs, counts, maybe throws

    FakeHardware& m_hw;
    int m_id;
};

// A gtest name made of a table row's description: "cut before x's line" ->
// "cut_before_x_s_line".
std::string CaseName(const char* what);

// INSTANTIATE_TEST_SUITE_P's name generator for rows with a `what` member.
struct ByWhat {
    template <typename Info>
    std::string operator()(const Info& row) const {
        return CaseName(row.param.what);
    }
};

class RecordingView final : public EngineView {
public:
    explicit RecordingView(Timeline& log) : m_log(log) {}

    void ApplyBit(int bit, const BitLook& look) override;
    void HideBits6And7() override;
    void ShowIndicators(const std::array<std::int16_t, kBitCount>& bitState) override;

    std::vector<std::pair<int, BitLook>> applied;
    int hides = 0;
    std::vector<std::array<std::int16_t, kBitCount>> shown;

private:
    Timeline& m_log;
};

// An "ostrel.cfg" built line by line, as the program writes it: CR LF line
// ends, number lines as " 4 " / "-1 ". Modes and the style are plain ints so
// that values outside the enums can be written.
class ConfigFile {
public:
    ConfigFile();

    ConfigFile& Port(std::int32_t address);
    ConfigFile& Style(int style);
    ConfigFile& Mode(int bit, int mode);
    ConfigFile& Modes(const std::array<int, kBitCount>& modes);
    ConfigFile& Caption(int bit, std::string caption);

    // The 30 lines without their ends.
    std::vector<std::string> Lines() const;
    // The first `lineCount` lines, each ending in CR LF.
    std::string Bytes(int lineCount = 30) const;
    void WriteTo(const std::string& path, int lineCount = 30) const;

    static constexpr std::array<const char*, kModeCount> kModeNames = {
        "None", "Toggle", "Momentary", "Latched", "Switch 1", "Switch 2", "Switch 3", "Switch 4"};

private:
    std::int32_t m_port = kFirstPortAddress;
    int m_style = 0;
    std::array<int, kBitCount> m_modes{};
    std::array<std::string, kBitCount> m_captions;
};

}  // namespace ostrel::testing
