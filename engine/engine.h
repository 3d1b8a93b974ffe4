#pragma once
// The port control engine: the bit model behind the main window.
//
// How it works. The engine holds the port address, each bit's mode and
// each bit's state, and owns one PortIo at a time. StartUp() makes a new
// PortIo from the factory, reads the settings file line by line, drives every
// line low (painting each bit through the EngineView as its lines are read),
// raises the first member of each switch group, hides bits 6 and 7, and reads
// the port back. A line policy (settings/line_policy.h) changes what the
// start-up drives the lines it names to: a line that starts high, or a
// group's remembered member, has its lines read first and is then written
// high as it is, so it never goes low for an instant; every other line keeps
// the order above. A click, press or release writes single lines through the
// PortIo and then reads the whole register back into bitState, which the view
// paints as the indicators.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine_view.h"
#include "engine/port_io.h"
#include "settings/line_policy.h"
#include "settings/settings_record.h"

namespace ostrel {

// What BitSet() made of a state.
enum class SetAnswer {
    Done,
    ModeHasNoState,  // none, latched, or a mode outside 0..7: nothing to set
    GroupKeepsOne,   // `off` for a switch-group member: a group always has one line high
};

// What BitSet() answers for a bit of `mode` brought to `on`, known before it
// touches anything: Done for every state it can set.
SetAnswer SetAnswerFor(BitMode mode, bool on) noexcept;

class Engine {
public:
    // `settingsPath` is the settings file, normally the bare "ostrel.cfg".
    Engine(std::string settingsPath, PortFactory factory, EngineView& view);

    // The start-up sequence. Throws RuntimeError from the settings file or
    // the port; when it fails part-way, the lines driven so far stay driven.
    // A policy rule that does not fit its line's mode is refused with 380
    // (CheckLineRule()) once that line's lines are read.
    void StartUp();
    // The policy the next start-ups follow. When it remembers (a `last`), a
    // start-up reads the port once after the settings' first lines, so that
    // the port has bound its device, then asks `remembered` for the lines a
    // program last left on (bit i for line i). Without one: none.
    void SetStartPolicy(LinePolicy policy, std::function<std::uint8_t()> remembered);
    const LinePolicy& policy() const noexcept { return m_policy; }
    // Reads the port back into bitState (a mode-3 bit keeps its state).
    void RefreshBitStates();
    // Reads the port's lines as they are now, changing no state but
    // lastLevels(). Throws RuntimeError from the port, or 68 without one.
    std::uint8_t ReadLevels();
    // The lines as the latest read of the port saw them (0 before the first).
    std::uint8_t lastLevels() const noexcept { return m_lastLevels; }

    // The button actions. Each throws RuntimeError from the port.
    void BitPress(Bit bit);
    void BitRelease(Bit bit);
    void BitClick(Bit bit);

    // Brings `bit` to the state `on` with the button actions, decided against
    // the port read back within the call: a toggle bit is clicked when its
    // line differs, a switch-group member is selected (`on`), a momentary
    // bit is pressed (`on`) or released (`off`). Anything else (a mode with
    // no state to set, or a group member's `off`) touches nothing and is
    // answered as such. Throws RuntimeError from the port.
    SetAnswer BitSet(Bit bit, bool on);
    // A switch-group selection in two halves, for a group that waits out a
    // dead time between them: BitBreakGroup() reads the port back and, when
    // `bit` is a group member that is not the selected one, lowers every
    // member of its group in ascending order (`bit` included) and reads back
    // again: true. Otherwise it only reads back and repaints: false.
    // BitMakeGroup() raises `bit` and reads back. Both throw RuntimeError
    // from the port.
    bool BitBreakGroup(Bit bit);
    void BitMakeGroup(Bit bit);

    // The bits pressed and not released since (bit i of the mask is bit i),
    // whoever pressed them; a start-up, which drives every line low, holds
    // none.
    std::uint8_t heldBits() const noexcept { return m_held; }
    // Releases every held bit, in ascending order, as BitRelease() does: for
    // the end of the program, so that no line stays up because a release
    // never came. The other lines keep their levels. Throws RuntimeError
    // from the port.
    void ReleaseHeldBits();

    // Lets go of the port instance, as the program does when its main window
    // closes; the lines keep their levels.
    void ReleasePort() noexcept;

    // The settings as the latest start-up read them; a start-up that failed
    // part-way leaves the lines it did not reach as they were.
    const SettingsRecord& settings() const noexcept { return m_settings; }
    std::int32_t portAddress() const noexcept { return m_settings.portAddress; }
    BitMode bitMode(Bit bit) const noexcept { return m_settings.bitMode[bit.index()]; }
    std::int16_t bitState(Bit bit) const noexcept { return m_bitState[bit.index()]; }
    const std::array<std::int16_t, kBitCount>& bitStates() const noexcept { return m_bitState; }
    DisplayStyle displayStyle() const noexcept { return m_settings.displayStyle; }
    const std::string& caption(Bit bit) const noexcept { return m_settings.captions[bit.index()]; }
    const std::array<std::string, kModeCount>& modeNames() const noexcept {
        return m_settings.modeNames;
    }
    bool hasPort() const noexcept { return m_port != nullptr; }

private:
    void SelectInGroup(Bit bit, BitMode mode);
    void Refresh();  // RefreshBitStates() and the view's ShowIndicators

    std::string m_settingsPath;
    PortFactory m_factory;
    EngineView& m_view;
    std::unique_ptr<PortIo> m_port;

    SettingsRecord m_settings;  // the port address is 0 until a start-up reads it
    std::array<std::int16_t, kBitCount> m_bitState{};
    std::uint8_t m_lastLevels = 0;
    std::uint8_t m_held = 0;
    LinePolicy m_policy;
    std::function<std::uint8_t()> m_remembered;
};

}  // namespace ostrel
