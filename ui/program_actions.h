#pragma once
// What the main window asks of the program that owns it beyond the bit
// actions (engine/program_control.h): the start-up, letting go of the port,
// and the other windows. StartUp and the windows throw RuntimeError; the
// main window calls them through the error boundary.

namespace ostrel {

class ProgramActions {
public:
    virtual ~ProgramActions() = default;

    // The engine's start-up, then the title names the port it bound.
    virtual void StartUp() = 0;

    // Releases every bit still held (by a control other than the window),
    // then lets go of the port; the other lines keep their levels.
    virtual void LetGoOfPort() noexcept = 0;

    // File > SetUp, ? > Help, ? > About.
    virtual void OpenSetUp() = 0;
    virtual void OpenHelp() = 0;
    virtual void OpenAbout() = 0;

protected:
    ProgramActions() = default;
    ProgramActions(const ProgramActions&) = default;
    ProgramActions& operator=(const ProgramActions&) = default;
};

}  // namespace ostrel
