/*
 * Writes each thing an engine does to its port and view as a short text entry in a timeline, and
 * builds the settings files it starts from. Recording ports keep only an id of their own:
 * register, call count and planned failure live in the FakeHardware that made them, so they carry
 * over when the engine drops one port and makes another. Port calls are logged, and may throw,
 * before the register is touched. The settings builder holds plain values until they are turned
 * into lines, cut to a count and written.
 */
#include "tests/engine/fakes.h"

#include "settings/runtime_error.h"

namespace ostrel::testing {

PortFactory FakeHardware::Factory() {
    // The factory holds a bare pointer to this hardware, and its ports hold a reference, so the
    // hardware must outlive both.
    return [this]() -> std::unique_ptr<PortIo> { return std::make_unique<RecordingPort>(*this); };
}

RecordingPort::RecordingPort(FakeHardware& hw) : m_hw(hw), m_id(++hw.instancesMade) {
    // Checked before this instance is counted; after the increment even a first port would look
    // like a second.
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
    // The count starts at 1, so a failOnCall of 0 matches no call. With 2, the first call passes,
    // the second throws and the third passes again.
    if (++m_hw.portCalls == m_hw.failOnCall) {
        m_hw.m_log.push_back(entry + " fails");
        throw RuntimeError(ErrorCode::DeviceIoError,
                           "test port: call " + std::to_string(m_hw.portCalls) + " fails as asked");
    }
    m_hw.m_log.push_back(std::move(entry));
}

void RecordingPort::SetBit(std::int32_t port, Bit bit) {
    // Logged first: if this throws, the register keeps its old level, as after a write that never
    // reached the port.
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

// Runs of other characters become one underscore and none stays at either end: "click on 4: no
// write" gives "click_on_4_no_write". Rows need descriptions that still differ afterwards, because
// GoogleTest rejects duplicate names.
std::string CaseName(const char* what) {
    std::string name;
    for (const char* c = what; *c != '\0'; ++c) {
        const bool alnum =
            (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        if (alnum) {
            name += *c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

namespace {

// "leds 1 5", or "leds -" when no bit is lit.
std::string Leds(const std::array<std::int16_t, kBitCount>& bitState) {
    std::string entry = "leds";
    for (std::size_t i = 0; i < kBitCount; ++i) {
        if (bitState[i] == 1)
            entry += " " + std::to_string(i);
    }
    return entry == "leds" ? "leds -" : entry;
}

}  // namespace

void RecordingView::ApplyBit(int bit, const BitLook& look) {
    applied.emplace_back(bit, look);
    m_log.push_back("apply " + std::to_string(bit));
}

void RecordingView::HideBits6And7() {
    ++hides;
    m_log.push_back("hide 6 7");
}

void RecordingView::ShowIndicators(const std::array<std::int16_t, kBitCount>& bitState) {
    shown.push_back(bitState);
    m_log.push_back(Leds(bitState));
}

namespace {

std::string NumberLine(int value) {
    // A minus sign takes the place of the leading blank: 4 gives " 4 ", -1 gives "-1 ".
    return (value < 0 ? "" : " ") + std::to_string(value) + " ";
}

}  // namespace

ConfigFile::ConfigFile() {
    for (std::size_t i = 0; i < kBitCount; ++i)
        m_captions[i] = "B" + std::to_string(i);
}

ConfigFile& ConfigFile::Port(std::int32_t address) {
    m_port = address;
    return *this;
}

ConfigFile& ConfigFile::Style(int style) {
    m_style = style;
    return *this;
}

ConfigFile& ConfigFile::Mode(int bit, int mode) {
    // at() throws for a bit outside the table, a negative one included; the mode itself goes in
    // unchecked.
    m_modes.at(static_cast<std::size_t>(bit)) = mode;
    return *this;
}

ConfigFile& ConfigFile::Modes(const std::array<int, kBitCount>& modes) {
    m_modes = modes;
    return *this;
}

ConfigFile& ConfigFile::Caption(int bit, std::string caption) {
    m_captions.at(static_cast<std::size_t>(bit)) = std::move(caption);
    return *this;
}

// One address, eight mode names, four style names, the style, then a mode and a caption for each
// of eight bits: 1 + 8 + 4 + 1 + 16 = 30.
std::vector<std::string> ConfigFile::Lines() const {
    std::vector<std::string> lines;
    lines.push_back(std::to_string(m_port));
    for (const char* name : kModeNames)
        lines.emplace_back(name);
    for (const char* name : {"Plain", "Mode names", "Pictures", "Colours"})
        lines.emplace_back(name);
    lines.push_back(NumberLine(m_style));
    for (std::size_t i = 0; i < kBitCount; ++i) {
        lines.push_back(NumberLine(m_modes[i]));
        lines.push_back(m_captions[i]);
    }
    return lines;
}

std::string ConfigFile::Bytes(int lineCount) const {
    const auto lines = Lines();
    std::string bytes;
    // A count past the end gives the whole file, zero or less gives no bytes.
    for (int i = 0; i < lineCount && i < static_cast<int>(lines.size()); ++i) {
        bytes += lines[static_cast<std::size_t>(i)] + "\r\n";
    }
    return bytes;
}

void ConfigFile::WriteTo(const std::string& path, int lineCount) const {
    WriteBytes(path, Bytes(lineCount));
}

}  // namespace ostrel::testing
