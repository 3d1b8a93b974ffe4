// The line policy in the program core, on a recording port whose register
// outlives each core as a real port's lines do: active-low wires against
// the states reported, levels remembered through a restart with no write
// that lowers the line, a group's remembered member, the safety off, the
// line's own pulse, a damaged state file, and rules refused at start-up.

#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error_boundary.h"
#include "base/runtime_error.h"
#include "core/line_keeper.h"
#include "core/program_core.h"
#include "settings/line_memory.h"
#include "settings/settings_layout.h"
#include "tests/support/config_file.h"
#include "tests/support/recording_port.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"

namespace ostrel::testing {

using namespace std::chrono_literals;

namespace {

// A machine whose port, settings, policy and state folder outlive the
// program cores started on it one after another.
struct Machine {
    Machine(const ConfigFile& settings, const std::string& policy) {
        settings.WriteTo(dir.File(kSettingsFileName));
        WriteBytes(dir.File("lines.conf"), policy);
        boundary.setHandler(
            [this](const RuntimeError& error) { reported.push_back(error.number()); });
        hw.id = "board1";
    }

    // A new program core, as a restart makes (the one before gone first).
    ProgramCore& Start() {
        core.reset();
        ProgramOptions options;
        options.settingsPath = dir.File(kSettingsFileName);
        options.linesPath = dir.File("lines.conf");
        options.stateHome = dir.File("state");
        core = std::make_unique<ProgramCore>(
            std::move(options), [this] { return hw.MakePort(); }, boundary);
        core->AttachView(&view);
        return *core;
    }

    // The writes to the port since `from` ("set 1", "clear 0").
    Timeline WritesSince(std::size_t from) const {
        Timeline writes;
        for (std::size_t i = from; i < timeline.size(); ++i) {
            if (timeline[i].rfind("set ", 0) == 0 || timeline[i].rfind("clear ", 0) == 0)
                writes.push_back(timeline[i]);
        }
        return writes;
    }
    bool wire(int bit) const { return (hw.reg & (1u << bit)) != 0; }
    std::string statePath() const { return LineMemoryPath(dir.File("state"), hw.id); }

    TempDir dir;
    Timeline timeline;
    FakeHardware hw{timeline};
    RecordingView view{timeline};
    ErrorBoundary boundary;
    std::vector<int> reported;
    std::unique_ptr<ProgramCore> core;
};

// Bit 0 and 1 toggle, 2 momentary, 3 latched, 4 and 5 switch group 1.
ConfigFile PolicySettings() {
    ConfigFile settings;
    settings.Modes({1, 1, 2, 3, 4, 4, 0, 0});
    return settings;
}

bool Contains(const Timeline& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

}  // namespace

class LinePolicyCoreTest : public QObject {
    Q_OBJECT

private slots:
    void activeLowLinesAreInvertedOnTheWireOnly() {
        Machine m(PolicySettings(), "line.0.active_low = yes\nline.2.active_low = yes\n");
        ProgramCore& core = m.Start();
        core.StartUp();
        // Off at the start: the wires of 0 and 2 high, the rest low.
        QCOMPARE(m.hw.reg, std::uint8_t(0x15));  // group 1's first member, bit 4, is on
        QCOMPARE(core.indicators()[0], std::int16_t(0));
        QCOMPARE(core.lastLevels(), std::uint8_t(0x10));
        core.Click(0, ActionSource::Mouse);
        QVERIFY(!m.wire(0));
        QCOMPARE(core.indicators()[0], std::int16_t(1));
        core.Press(2, ActionSource::Bus);
        QVERIFY(!m.wire(2));
        QCOMPARE(core.ReadLevels(), std::uint8_t(0x15));
        core.Release(2, ActionSource::Bus);
        QVERIFY(m.wire(2));
        QCOMPARE(core.lastLevels(), std::uint8_t(0x11));
    }

    void aLastLineKeepsItsLevelThroughARestartWithoutGoingLow() {
        Machine m(PolicySettings(), "line.0.at_start = last\nline.1.at_start = last\n");
        ProgramCore& first = m.Start();
        first.StartUp();
        first.Click(0, ActionSource::Mouse);
        QVERIFY(m.wire(0));
        // Gone without an orderly end, as after kill -9: the file is all that
        // is left of the first program.
        m.core.reset();
        std::string why;
        const auto remembered = ReadLineMemory(m.statePath(), why);
        QVERIFY2(remembered.has_value(), why.c_str());
        QCOMPARE(remembered->levels & 0x03, 0x01);
        const std::size_t from = m.timeline.size();
        ProgramCore& second = m.Start();
        second.StartUp();
        const Timeline writes = m.WritesSince(from);
        QVERIFY(!Contains(writes, "clear 0"));
        QVERIFY(Contains(writes, "set 0"));
        QVERIFY(Contains(writes, "clear 1"));
        QVERIFY(m.wire(0));
        QCOMPARE(second.indicators()[0], std::int16_t(1));
        // A reload (SIGHUP) and the window's activation keep it the same way.
        const std::size_t again = m.timeline.size();
        second.Reload();
        QVERIFY(!Contains(m.WritesSince(again), "clear 0"));
        QVERIFY(m.wire(0));
    }

    void highStartsTheLineOnWithoutAGlitch() {
        Machine m(PolicySettings(), "line.1.at_start = high\n");
        m.hw.reg = 0x02;
        ProgramCore& core = m.Start();
        core.StartUp();
        QVERIFY(!Contains(m.WritesSince(0), "clear 1"));
        QVERIFY(m.wire(1));
        core.Click(1, ActionSource::Mouse);
        QVERIFY(!m.wire(1));
        core.Reload();  // high again: it is what the user asked for at every start
        QVERIFY(m.wire(1));
    }

    void aGroupSelectsItsRememberedMember() {
        Machine m(PolicySettings(), "group.1.at_start = last\n");
        ProgramCore& first = m.Start();
        first.StartUp();
        QVERIFY(m.wire(4));
        first.Click(5, ActionSource::Mouse);
        QVERIFY(m.wire(5) && !m.wire(4));
        m.core.reset();
        const std::size_t from = m.timeline.size();
        m.Start().StartUp();
        QVERIFY(!Contains(m.WritesSince(from), "clear 5"));
        QVERIFY(m.wire(5) && !m.wire(4));
    }

    void aDamagedStateFileIsNothingRemembered() {
        Machine m(PolicySettings(), "line.0.at_start = last\n");
        m.hw.reg = 0x01;
        // The file the first instance of this machine would read.
        std::filesystem::create_directories(m.dir.File("state/ostrel"));
        WriteBytes(m.statePath(), "line.0 = o");
        ProgramCore& core = m.Start();
        core.StartUp();
        QVERIFY(m.reported.empty());
        QVERIFY(!m.wire(0));
        core.Click(0, ActionSource::Mouse);
        m.core.reset();
        std::string why;
        QCOMPARE(ReadLineMemory(m.statePath(), why)->levels & 0x01, 0x01);  // written anew
    }

    void theSafetyOffLowersTheLineAndANewOnRestartsIt() {
        Machine m(PolicySettings(), "line.0.max_on = 300ms\n");
        ProgramCore& core = m.Start();
        core.StartUp();
        QSignalSpy changed(&core, &ProgramCore::outputsChanged);
        QElapsedTimer clock;
        clock.start();
        core.Set(0, true, ActionSource::Mqtt);
        QTest::qWait(150);
        core.Set(0, true, ActionSource::Bus);  // already on: its time starts again
        const qint64 renewed = clock.elapsed();
        QTest::qWait(200);
        QVERIFY2(m.wire(0) || clock.elapsed() - renewed >= 300, "lowered before its time");
        QTRY_VERIFY_WITH_TIMEOUT(!m.wire(0), 5000);
        QVERIFY(clock.elapsed() - renewed >= 300);
        QCOMPARE(core.lastSource(), ActionSource::Safety);
        QVERIFY(m.reported.empty());
    }

    void aHoldLongerThanMaxOnIsReleased() {
        Machine m(PolicySettings(), "line.2.max_on = 100ms\n");
        ProgramCore& core = m.Start();
        core.StartUp();
        core.Press(2, ActionSource::Mouse);
        core.Press(2, ActionSource::Mqtt);
        QVERIFY(m.wire(2));
        QTRY_VERIFY_WITH_TIMEOUT(!m.wire(2), 5000);
        QVERIFY(!core.isHeldBy(2, ActionSource::Mouse));
        QVERIFY(!core.isHeldBy(2, ActionSource::Mqtt));
        QCOMPARE(core.lastSource(), ActionSource::Safety);
    }

    void aLineWhoseMaxOnRanOutWhileStoppedStaysOff() {
        Machine m(PolicySettings(), "line.0.at_start = last\nline.0.max_on = 1h\n");
        m.hw.reg = 0x01;
        LineMemory memory;
        memory.levels = 0x01;
        memory.onSince[0] = WallClockMilliseconds() - 2 * 3'600'000;
        WriteLineMemory(m.statePath(), memory);
        m.Start().StartUp();
        QVERIFY(!m.wire(0));
        // One on for less than its time is kept.
        Machine fresh(PolicySettings(), "line.0.at_start = last\nline.0.max_on = 1h\n");
        memory.onSince[0] = WallClockMilliseconds() - 60'000;
        WriteLineMemory(fresh.statePath(), memory);
        fresh.Start().StartUp();
        QVERIFY(fresh.wire(0));
    }

    void aLinesOwnPulseTime() {
        Machine m(PolicySettings(), "line.2.pulse = 80ms\n");
        ProgramCore& core = m.Start();
        core.StartUp();
        QCOMPARE(core.pulseTime(2), 80ms);
        QCOMPARE(core.pulseTime(3), 500ms);
        QElapsedTimer clock;
        clock.start();
        core.Pulse(2, std::nullopt, ActionSource::Mqtt);
        QVERIFY(m.wire(2));
        QTRY_VERIFY_WITH_TIMEOUT(!m.wire(2), 5000);
        QVERIFY(clock.elapsed() >= 80);
    }

    void aDeadTimeLowersTheGroupThenRaisesTheLatestSelection() {
        Machine m(PolicySettings(), "group.1.dead_time = 400ms\n");
        ProgramCore& core = m.Start();
        core.StartUp();
        QVERIFY(m.wire(4));
        QSignalSpy changed(&core, &ProgramCore::outputsChanged);
        QElapsedTimer clock;
        clock.start();
        const std::size_t from = m.timeline.size();
        core.Click(5, ActionSource::Mouse);
        QVERIFY(!m.wire(4) && !m.wire(5));
        QCOMPARE(core.lastLevels() & 0x30, 0);  // the group reads no member
        QCOMPARE(changed.count(), 1);
        bool settled = false;
        qint64 settledAt = -1;
        core.WhenSettled([&] {
            settled = true;
            settledAt = clock.elapsed();
            QVERIFY(m.wire(4));  // answered once the new member is high
        });
        QVERIFY(!settled);
        QTest::qWait(300);
        QVERIFY(!m.wire(4) && !m.wire(5));
        core.Set(4, true, ActionSource::Bus);  // the later selection wins
        const qint64 second = clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(settled, 5000);
        QVERIFY(settledAt >= 400);
        QVERIFY2(settledAt < second + 350, "the wait started again");
        QVERIFY(m.wire(4) && !m.wire(5));
        QCOMPARE(core.lastSource(), ActionSource::Bus);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(m.WritesSince(from), (Timeline{"clear 4", "clear 5", "set 4"}));
        // Without a wait under way a control hears at once.
        bool atOnce = false;
        core.WhenSettled([&] { atOnce = true; });
        QVERIFY(atOnce);
    }

    void aStartUpEndsTheWait() {
        Machine m(PolicySettings(), "group.1.dead_time = 1h\n");
        ProgramCore& core = m.Start();
        core.StartUp();
        core.Click(5, ActionSource::Mouse);
        bool settled = false;
        core.WhenSettled([&] { settled = true; });
        core.Reload();
        QVERIFY(settled);
        QVERIFY(m.wire(4) && !m.wire(5));
    }

    void aRuleThatDoesNotFitIsRefusedAtStartUp() {
        Machine m(PolicySettings(), "line.2.at_start = high\n");
        ProgramCore& core = m.Start();
        try {
            core.StartUp();
            QFAIL("no error");
        } catch (const RuntimeError& error) {
            QCOMPARE(error.number(), 380);
        }
        QVERIFY(!m.wire(2));
    }

    void reloadRereadsThePolicy() {
        Machine m(PolicySettings(), "");
        ProgramCore& core = m.Start();
        core.StartUp();
        QVERIFY(!m.wire(1));
        WriteBytes(m.dir.File("lines.conf"), "line.1.at_start = high\n");
        core.Reload();
        QVERIFY(m.wire(1));
        WriteBytes(m.dir.File("lines.conf"), "line.1.at_start = sometimes\n");
        try {
            core.Reload();
            QFAIL("no error");
        } catch (const RuntimeError& error) {
            QCOMPARE(error.number(), 380);
        }
    }
};

}  // namespace ostrel::testing

QTEST_GUILESS_MAIN(ostrel::testing::LinePolicyCoreTest)
#include "line_policy_core_test.moc"
