#include "engine/engine.h"

#include <utility>

#include "settings/runtime_error.h"
#include "settings/settings_reader.h"

namespace ostrel {

namespace {

constexpr bool InRange(BitMode mode) {
    const auto m = static_cast<int>(mode);
    return m >= 0 && m < kModeCount;
}

// A port call without an instance (before the first start-up, after the
// release, or from a factory that made none) is a failing port call, not a crash.
PortIo& Use(const std::unique_ptr<PortIo>& port) {
    if (!port) {
        throw RuntimeError(ErrorCode::DeviceUnavailable,
                           "no parallel port is open (the outputs have not been started, or the "
                           "port has been released)");
    }
    return *port;
}

}  // namespace

Engine::Engine(std::string settingsPath, PortFactory factory, EngineView& view)
    : m_settingsPath(std::move(settingsPath)), m_factory(std::move(factory)), m_view(view) {}

void Engine::StartUp() {
    // A real port has one holder at a time: let go of ours before asking again.
    m_port.reset();
    m_port = m_factory();
    PortIo& port = Use(m_port);
    std::array<bool, 4> groupPlaced{};

    SettingsReader file(m_settingsPath);
    m_portAddress = file.ReadInt32();
    for (auto& name : m_modeNames)
        name = file.ReadText();
    for (int s = 0; s < kStyleCount; ++s)
        file.ReadText();  // the style names are not shown here
    m_displayStyle = static_cast<DisplayStyle>(file.ReadInt16());

    for (std::size_t i = 0; i < kBitCount; ++i) {
        port.ClearBit(m_portAddress, i);
        m_bitMode[i] = static_cast<BitMode>(file.ReadInt16());
        m_captions[i] = file.ReadText();
        const BitMode mode = m_bitMode[i];
        m_view.ApplyBit(
            static_cast<int>(i),
            BitLook{m_captions[i], m_displayStyle, mode,
                    InRange(mode) ? m_modeNames[static_cast<std::size_t>(mode)] : std::string()});
    }

    for (std::size_t i = 0; i < kBitCount; ++i) {
        const int group = SwitchGroupOf(m_bitMode[i]);
        if (group >= 0 && !groupPlaced[static_cast<std::size_t>(group)]) {
            groupPlaced[static_cast<std::size_t>(group)] = true;
            port.SetBit(m_portAddress, i);
        }
    }

    m_view.HideBits6And7();
    Refresh();
}

void Engine::RefreshBitStates() {
    unsigned value = Use(m_port).ReadPort(m_portAddress);
    for (std::size_t i = kBitCount; i-- > 0;) {
        const unsigned weight = Bit(i).mask();
        const bool high = value >= weight;
        if (high)
            value -= weight;
        // A latched bit's indicator says that it has been pressed, not its level.
        if (m_bitMode[i] != BitMode::ModeLatched)
            m_bitState[i] = high ? 1 : 0;
    }
}

void Engine::Refresh() {
    RefreshBitStates();
    m_view.ShowIndicators(m_bitState);
}

void Engine::BitPress(Bit bit) {
    const BitMode mode = m_bitMode[bit.index()];
    if (mode == BitMode::ModeMomentary) {
        Use(m_port).SetBit(m_portAddress, bit);
        Refresh();
    }
    if (m_bitState[bit.index()] == 0 && mode == BitMode::ModeLatched) {
        m_bitState[bit.index()] = 1;
        Use(m_port).SetBit(m_portAddress, bit);
        Refresh();
    }
}

void Engine::BitRelease(Bit bit) {
    const BitMode mode = m_bitMode[bit.index()];
    if (mode == BitMode::ModeMomentary) {
        Use(m_port).ClearBit(m_portAddress, bit);
        Refresh();
    }
    if (m_bitState[bit.index()] == 1 && mode == BitMode::ModeLatched) {
        Use(m_port).ClearBit(m_portAddress, bit);
        Refresh();
    }
}

void Engine::BitClick(Bit bit) {
    const BitMode mode = m_bitMode[bit.index()];
    RefreshBitStates();
    if (mode == BitMode::ModeToggle) {
        if (m_bitState[bit.index()] != 0) {
            Use(m_port).ClearBit(m_portAddress, bit);
        } else {
            Use(m_port).SetBit(m_portAddress, bit);
        }
    } else if (SwitchGroupOf(mode) >= 0) {
        SelectInGroup(bit, mode);
    }
    Refresh();
}

void Engine::SelectInGroup(Bit bit, BitMode mode) {
    if (m_bitState[bit.index()] != 0)
        return;  // already the selected member
    // Break before make: every member goes low, the clicked one included.
    for (std::size_t j = 0; j < kBitCount; ++j) {
        if (m_bitMode[j] == mode)
            Use(m_port).ClearBit(m_portAddress, j);
    }
    Use(m_port).SetBit(m_portAddress, bit);
}

void Engine::ReleasePort() noexcept {
    m_port.reset();
}

}  // namespace ostrel
