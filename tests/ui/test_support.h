#pragma once
// What the window tests share besides tests/support and tests/support/qt:
// the recording port and the program on it, the settings file in the current
// directory, and a wait for the queued events.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "base/runtime_error.h"
#include "engine/port_io.h"
#include "settings/settings_reader.h"
#include "tests/support/config_file.h"
#include "tests/support/qt/box_answerer.h"
#include "tests/support/qt/child.h"
#include "tests/support/qt/queued_events.h"
#include "tests/support/qt/scratch_dir.h"
#include "tests/support/recording_port.h"
#include "ui/main_window.h"

namespace ostrel::testing {

// The shared recording port (tests/support) with its own timeline: every
// port call in order ("set 3", "clear 3", "read") between the instances'
// "new N" and "delete N".
struct RecordedPort {
    Timeline timeline;
    FakeHardware hw{timeline};

    // The level of line `bit` of the register.
    bool line(int bit) const { return (hw.reg >> bit) & 1u; }
    // The timeline entries from index `from` on that are `what` ("clear 1").
    int Count(const std::string& what, std::size_t from = 0) const {
        int n = 0;
        for (std::size_t i = from; i < timeline.size(); ++i)
            n += timeline[i] == what ? 1 : 0;
        return n;
    }
    // Makes the recording ports ("recording port N", N the number of
    // instances made so far).
    PortMaker Maker() {
        return [this] { return hw.MakePort(); };
    }
};

// The program on `port`, nothing shown yet.
inline std::unique_ptr<Program> RecordingProgram(RecordedPort& port) {
    return std::make_unique<Program>(ProgramOptions{}, port.Maker());
}

// Writes `file` as "ostrel.cfg" in the current directory.
inline void WriteSettingsFile(const ConfigFile& file = {}) {
    file.WriteTo(kSettingsFileName);
}

// What most window tests run in: a scratch current directory and the program
// on a recording port, made afresh for each test function. When it goes, the
// program goes first and what it queued has run before the directory goes.
struct ProgramInScratchDir {
    ScratchCurrentDir dir;
    RecordedPort port;
    std::unique_ptr<Program> program = RecordingProgram(port);

    ProgramInScratchDir() = default;
    ProgramInScratchDir(const ProgramInScratchDir&) = delete;
    ProgramInScratchDir& operator=(const ProgramInScratchDir&) = delete;
    ~ProgramInScratchDir() {
        program.reset();
        WaitForQueuedEvents();
    }
};

// Starts `program` and waits for the main window's first activation, which
// runs the start-up a second time; a button pressed before it would have its
// line dropped. Ends the test run when the window never becomes active.
inline MainWindow* StartAndActivate(Program& program) {
    program.Start();
    MainWindow* main = &program.mainWindow();
    if (!QTest::qWaitFor([main] { return QGuiApplication::focusWindow() == main->windowHandle(); }))
        qFatal("the main window never became the focus window");
    return main;
}

}  // namespace ostrel::testing
