#include "engine/engine.h"

#include <utility>

#include "base/runtime_error.h"
#include "settings/settings_reader.h"
#include "settings/switch_groups.h"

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
    : m_settingsPath(std::move(settingsPath)), m_factory(std::move(factory)), m_view(view) {
    m_settings.portAddress = 0;
}

void Engine::StartUp() {
    // A real port has one holder at a time: let go of ours before asking again.
    m_port.reset();
    m_held = 0;
    m_port = m_factory();
    PortIo& port = Use(m_port);
    std::array<bool, kSwitchGroupCount> groupPlaced{};

    SettingsReader file(m_settingsPath);
    file.ReadHeader(m_settings);
    std::uint8_t remembered = 0;
    if (m_policy.remembers() && m_remembered) {
        port.ReadPort(m_settings.portAddress);
        remembered = m_remembered();
    }
    bool groupRemembers = false;
    for (const GroupRule& rule : m_policy.groups)
        groupRemembers = groupRemembers || rule.atStart == GroupStart::Last;
    for (std::size_t i = 0; i < kBitCount; ++i) {
        const Bit bit(i);
        const LineRule& rule = m_policy.line(bit);
        const bool wasOn = (remembered & bit.mask()) != 0;
        const bool startsHigh =
            rule.atStart == StartLevel::High || (rule.atStart == StartLevel::Last && wasOn);
        // A line that may start high is written only once its mode is known.
        const bool decidedByMode = startsHigh || (groupRemembers && wasOn);
        if (!decidedByMode) {
            // A bit's line goes low before its lines are read: a short file
            // leaves every line up to the bit whose lines are missing driven low.
            port.ClearBit(m_settings.portAddress, i);
        }
        file.ReadBit(m_settings, i);
        const BitMode mode = m_settings.bitMode[i];
        CheckLineRule(m_policy, bit, mode);
        if (decidedByMode) {
            const int group = SwitchGroupOf(mode);
            const bool groupMember =
                group >= 0 &&
                m_policy.groups[static_cast<std::size_t>(group)].atStart == GroupStart::Last &&
                !groupPlaced[static_cast<std::size_t>(group)];
            if (startsHigh || groupMember) {
                if (group >= 0)
                    groupPlaced[static_cast<std::size_t>(group)] = true;
                port.SetBit(m_settings.portAddress, i);
            } else {
                port.ClearBit(m_settings.portAddress, i);
            }
        }
        m_view.ApplyBit(i,
                        BitLook{m_settings.captions[i], m_settings.displayStyle, mode,
                                InRange(mode) ? m_settings.modeNames[static_cast<std::size_t>(mode)]
                                              : std::string()});
    }

    for (std::size_t i = 0; i < kBitCount; ++i) {
        const int group = SwitchGroupOf(m_settings.bitMode[i]);
        if (group >= 0 && !groupPlaced[static_cast<std::size_t>(group)]) {
            groupPlaced[static_cast<std::size_t>(group)] = true;
            port.SetBit(m_settings.portAddress, i);
        }
    }

    m_view.HideBits6And7();
    Refresh();
}

std::uint8_t Engine::ReadLevels() {
    m_lastLevels = Use(m_port).ReadPort(m_settings.portAddress);
    return m_lastLevels;
}

void Engine::RefreshBitStates() {
    unsigned value = ReadLevels();
    for (std::size_t i = kBitCount; i-- > 0;) {
        const unsigned weight = Bit(i).mask();
        const bool high = value >= weight;
        if (high)
            value -= weight;
        // A latched bit's indicator says that it has been pressed, not its level.
        if (m_settings.bitMode[i] != BitMode::ModeLatched)
            m_bitState[i] = high ? 1 : 0;
    }
}

void Engine::Refresh() {
    RefreshBitStates();
    m_view.ShowIndicators(m_bitState);
}

void Engine::BitPress(Bit bit) {
    m_held = static_cast<std::uint8_t>(m_held | bit.mask());
    const BitMode mode = m_settings.bitMode[bit.index()];
    if (mode == BitMode::ModeMomentary) {
        Use(m_port).SetBit(m_settings.portAddress, bit);
        Refresh();
    }
    if (m_bitState[bit.index()] == 0 && mode == BitMode::ModeLatched) {
        m_bitState[bit.index()] = 1;
        Use(m_port).SetBit(m_settings.portAddress, bit);
        Refresh();
    }
}

void Engine::BitRelease(Bit bit) {
    m_held = static_cast<std::uint8_t>(m_held & ~bit.mask());
    const BitMode mode = m_settings.bitMode[bit.index()];
    if (mode == BitMode::ModeMomentary) {
        Use(m_port).ClearBit(m_settings.portAddress, bit);
        Refresh();
    }
    if (m_bitState[bit.index()] == 1 && mode == BitMode::ModeLatched) {
        Use(m_port).ClearBit(m_settings.portAddress, bit);
        Refresh();
    }
}

void Engine::BitClick(Bit bit) {
    const BitMode mode = m_settings.bitMode[bit.index()];
    RefreshBitStates();
    if (mode == BitMode::ModeToggle) {
        if (m_bitState[bit.index()] != 0) {
            Use(m_port).ClearBit(m_settings.portAddress, bit);
        } else {
            Use(m_port).SetBit(m_settings.portAddress, bit);
        }
    } else if (SwitchGroupOf(mode) >= 0) {
        SelectInGroup(bit, mode);
    }
    Refresh();
}

SetAnswer SetAnswerFor(BitMode mode, bool on) noexcept {
    if (mode == BitMode::ModeToggle || mode == BitMode::ModeMomentary)
        return SetAnswer::Done;
    if (SwitchGroupOf(mode) >= 0)
        return on ? SetAnswer::Done : SetAnswer::GroupKeepsOne;
    return SetAnswer::ModeHasNoState;
}

SetAnswer Engine::BitSet(Bit bit, bool on) {
    const BitMode mode = m_settings.bitMode[bit.index()];
    if (const SetAnswer answer = SetAnswerFor(mode, on); answer != SetAnswer::Done)
        return answer;
    if (mode == BitMode::ModeToggle) {
        // The click's own read-back decides: no other action runs in between.
        RefreshBitStates();
        if ((m_bitState[bit.index()] != 0) != on) {
            if (on)
                Use(m_port).SetBit(m_settings.portAddress, bit);
            else
                Use(m_port).ClearBit(m_settings.portAddress, bit);
        }
        Refresh();
    } else if (mode == BitMode::ModeMomentary) {
        if (on)
            BitPress(bit);
        else
            BitRelease(bit);
    } else {
        BitClick(bit);  // a switch-group member, on
    }
    return SetAnswer::Done;
}

bool Engine::BitBreakGroup(Bit bit) {
    const BitMode mode = m_settings.bitMode[bit.index()];
    RefreshBitStates();
    if (SwitchGroupOf(mode) < 0 || m_bitState[bit.index()] != 0) {
        Refresh();
        return false;
    }
    for (std::size_t j = 0; j < kBitCount; ++j) {
        if (m_settings.bitMode[j] == mode)
            Use(m_port).ClearBit(m_settings.portAddress, j);
    }
    Refresh();
    return true;
}

void Engine::BitMakeGroup(Bit bit) {
    Use(m_port).SetBit(m_settings.portAddress, bit);
    Refresh();
}

void Engine::SelectInGroup(Bit bit, BitMode mode) {
    if (m_bitState[bit.index()] != 0)
        return;  // already the selected member
    // Break before make: every member goes low, the clicked one included.
    for (std::size_t j = 0; j < kBitCount; ++j) {
        if (m_settings.bitMode[j] == mode)
            Use(m_port).ClearBit(m_settings.portAddress, j);
    }
    Use(m_port).SetBit(m_settings.portAddress, bit);
}

void Engine::ReleaseHeldBits() {
    for (std::size_t i = 0; i < kBitCount; ++i) {
        if (m_held & Bit(i).mask())
            BitRelease(i);
    }
}

void Engine::SetStartPolicy(LinePolicy policy, std::function<std::uint8_t()> remembered) {
    m_policy = std::move(policy);
    m_remembered = remembered;
}

void Engine::ReleasePort() noexcept {
    m_port.reset();
}

}  // namespace ostrel
