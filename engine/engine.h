#pragma once
// The port control engine: the bit model behind the main window.
//
// Parts and flow. The engine holds the port address, each bit's mode and
// each bit's state, and owns one PortIo at a time. StartUp() makes a new
// PortIo from the factory, reads the settings file line by line, drives every
// line low (painting each bit through the EngineView as its lines are read),
// raises the first member of each switch group, hides bits 6 and 7, and reads
// the port back. A click, press or release writes single lines through the
// PortIo and then reads the whole register back into bitState, which the view
// paints as the indicators.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine_view.h"
#include "engine/port_io.h"
#include "settings/settings_record.h"

namespace ostrel {

class Engine {
public:
    // `settingsPath` is the settings file, normally the bare "ostrel.cfg".
    Engine(std::string settingsPath, PortFactory factory, EngineView& view);

    // The start-up sequence. Throws RuntimeError from the settings file or
    // the port; when it fails part-way, the lines driven so far stay driven.
    void StartUp();
    // Reads the port back into bitState (a mode-3 bit keeps its state).
    void RefreshBitStates();

    // The button actions; `bit` is 0..7. Each throws RuntimeError from the port.
    void BitPress(std::uint8_t bit);
    void BitRelease(std::uint8_t bit);
    void BitClick(std::uint8_t bit);

    // Releases the port instance (the window's unload); the lines keep their levels.
    void ReleasePort() noexcept;

    std::int32_t portAddress() const noexcept { return m_portAddress; }
    BitMode bitMode(int bit) const { return m_bitMode.at(static_cast<std::size_t>(bit)); }
    std::int16_t bitState(int bit) const { return m_bitState.at(static_cast<std::size_t>(bit)); }
    const std::array<std::int16_t, kBitCount>& bitStates() const noexcept { return m_bitState; }
    DisplayStyle displayStyle() const noexcept { return m_displayStyle; }
    const std::string& caption(int bit) const {
        return m_captions.at(static_cast<std::size_t>(bit));
    }
    const std::array<std::string, kModeCount>& modeNames() const noexcept { return m_modeNames; }
    bool hasPort() const noexcept { return m_port != nullptr; }

private:
    void SelectInGroup(std::uint8_t bit, BitMode mode);
    void Refresh();  // RefreshBitStates() and the view's ShowIndicators

    std::string m_settingsPath;
    PortFactory m_factory;
    EngineView& m_view;
    std::unique_ptr<PortIo> m_port;

    std::int32_t m_portAddress = 0;
    std::array<BitMode, kBitCount> m_bitMode{};
    std::array<std::int16_t, kBitCount> m_bitState{};
    std::array<std::string, kModeCount> m_modeNames;
    std::array<std::string, kBitCount> m_captions;
    DisplayStyle m_displayStyle = DisplayStyle::StylePlain;
};

}  // namespace ostrel
