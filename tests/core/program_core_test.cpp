// The program core's holds and pulses on a recording port: a line held by
// several controls goes low only when the last lets go, a fail-safe release
// lets go of one control's holds only, every control's pulses run on the
// core's one timer, and no run-time error reaches the report with a line
// still held.

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error_boundary.h"
#include "base/runtime_error.h"
#include "core/program_core.h"
#include "settings/settings_layout.h"
#include "tests/support/config_file.h"
#include "tests/support/recording_port.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"

namespace ostrel::testing {

using namespace std::chrono_literals;

namespace {

// One core on a recording port, its settings file in a scratch directory,
// its boundary recording the errors it is given (and what the lines were
// as each came in).
struct CoreOnRecordingPort {
    explicit CoreOnRecordingPort(const ConfigFile& settings,
                                 std::optional<mqtt::Config> mqtt = std::nullopt) {
        settings.WriteTo(dir.File(kSettingsFileName));
        ProgramOptions options;
        options.settingsPath = dir.File(kSettingsFileName);
        options.mqtt = std::move(mqtt);
        boundary.setHandler([this](const RuntimeError& error) {
            reported.push_back(error.number());
            registerAtReport.push_back(hw.reg);
        });
        core = std::make_unique<ProgramCore>(
            std::move(options), [this] { return hw.MakePort(); }, boundary);
        core->AttachView(&view);
    }

    // The port calls since `from` ("set 1", "read", ...).
    Timeline CallsSince(std::size_t from) const {
        Timeline calls;
        for (std::size_t i = from; i < timeline.size(); ++i) {
            if (timeline[i].rfind("set ", 0) == 0 || timeline[i].rfind("clear ", 0) == 0 ||
                timeline[i] == "read" || timeline[i].ends_with(" fails"))
                calls.push_back(timeline[i]);
        }
        return calls;
    }
    bool line(int bit) const { return (hw.reg & (1u << bit)) != 0; }

    TempDir dir;
    Timeline timeline;
    FakeHardware hw{timeline};
    RecordingView view{timeline};
    ErrorBoundary boundary;
    std::vector<int> reported;
    std::vector<std::uint8_t> registerAtReport;
    std::unique_ptr<ProgramCore> core;
};

// Bit 0 toggle, 1 and 2 momentary, 3 latched, the rest none.
ConfigFile HoldSettings() {
    ConfigFile settings;
    settings.Modes({1, 2, 2, 3, 0, 0, 0, 0});
    return settings;
}

// What a pulse's end told its control.
struct PulseEnds {
    int count = 0;
    std::vector<int> errors;  // the error number of each end that carried one
    ProgramControl::PulseEnd Recorder() {
        return [this](const std::exception_ptr& error) {
            ++count;
            if (!error)
                return;
            try {
                std::rethrow_exception(error);
            } catch (const RuntimeError& failure) {
                errors.push_back(failure.number());
            } catch (...) {
                errors.push_back(-1);
            }
        };
    }
};

enum class Op { Press, Release, SetOn, SetOff, ReleaseHolds };

struct Step {
    Op op;
    int bit;  // unused for ReleaseHolds
    ActionSource source;
    Timeline calls;  // the port calls the step makes
};

struct HoldCase {
    const char* name;
    std::vector<Step> steps;
};

constexpr auto kMouse = ActionSource::Mouse;
constexpr auto kMqtt = ActionSource::Mqtt;
constexpr auto kBus = ActionSource::Bus;
constexpr auto kWeb = ActionSource::Web;

const Timeline kRaise1{"set 1", "read"};
const Timeline kLower1{"clear 1", "read"};

const HoldCase kHoldCases[] = {
    {"mouse and mqtt hold line 1: low only when the last lets go",
     {{Op::Press, 1, kMouse, kRaise1},
      {Op::Press, 1, kMqtt, kRaise1},
      {Op::Release, 1, kMouse, {}},
      {Op::Release, 1, kMqtt, kLower1}}},
    {"the other order: mqtt lets go first",
     {{Op::Press, 1, kMouse, kRaise1},
      {Op::Press, 1, kMqtt, kRaise1},
      {Op::Release, 1, kMqtt, {}},
      {Op::Release, 1, kMouse, kLower1}}},
    {"a second press by the same source is no second hold",
     {{Op::Press, 1, kBus, kRaise1},
      {Op::Press, 1, kBus, kRaise1},
      {Op::Release, 1, kBus, kLower1}}},
    {"a release by a source that holds nothing leaves the other's hold",
     {{Op::Press, 1, kMouse, kRaise1},
      {Op::Release, 1, kBus, {}},
      {Op::Release, 1, kMouse, kLower1}}},
    {"a release with no hold at all is the engine's release, as ever",
     {{Op::Release, 1, kBus, kLower1}}},
    {"ReleaseHolds(Mqtt) leaves the mouse's hold",
     {{Op::Press, 1, kMouse, kRaise1},
      {Op::Press, 1, kMqtt, kRaise1},
      {Op::Press, 2, kMqtt, {"set 2", "read"}},
      {Op::ReleaseHolds, 0, kMqtt, {"clear 2", "read"}},
      {Op::Release, 1, kMouse, kLower1}}},
    {"ReleaseHolds(Mouse) lets go of the mouse's lines in ascending order",
     {{Op::Press, 2, kMouse, {"set 2", "read"}},
      {Op::Press, 1, kMouse, kRaise1},
      {Op::Press, 3, kWeb, {"set 3", "read"}},
      {Op::ReleaseHolds, 0, kMouse, {"clear 1", "read", "clear 2", "read"}},
      {Op::ReleaseHolds, 0, kMouse, {}},
      {Op::ReleaseHolds, 0, kWeb, {"clear 3", "read"}}}},
    {"Set off by mqtt is its release: the mouse keeps the line",
     {{Op::Press, 1, kMouse, kRaise1},
      {Op::SetOn, 1, kMqtt, kRaise1},
      {Op::SetOff, 1, kMqtt, {}},
      {Op::Release, 1, kMouse, kLower1}}},
    {"Set on and off of a toggle line is no hold",
     {{Op::SetOn, 0, kMqtt, {"read", "set 0", "read"}},
      {Op::Press, 1, kMqtt, kRaise1},
      {Op::ReleaseHolds, 0, kMqtt, kLower1},
      {Op::SetOff, 0, kMqtt, {"read", "clear 0", "read"}}}},
};

}  // namespace

class ProgramCoreTest : public QObject {
    Q_OBJECT

private slots:
    void holdsAreCountedPerSource_data() {
        QTest::addColumn<int>("row");
        for (std::size_t i = 0; i < std::size(kHoldCases); ++i)
            QTest::newRow(kHoldCases[i].name) << static_cast<int>(i);
    }

    void holdsAreCountedPerSource() {
        QFETCH(int, row);
        const HoldCase& c = kHoldCases[row];
        CoreOnRecordingPort s(HoldSettings());
        s.core->StartUp();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            const std::size_t from = s.timeline.size();
            switch (step.op) {
                case Op::Press:
                    s.core->Press(step.bit, step.source);
                    break;
                case Op::Release:
                    s.core->Release(step.bit, step.source);
                    break;
                case Op::SetOn:
                    QCOMPARE(s.core->Set(step.bit, true, step.source), SetAnswer::Done);
                    break;
                case Op::SetOff:
                    QCOMPARE(s.core->Set(step.bit, false, step.source), SetAnswer::Done);
                    break;
                case Op::ReleaseHolds:
                    s.core->ReleaseHolds(step.source);
                    break;
            }
            const Timeline calls = s.CallsSince(from);
            if (calls != step.calls)
                qWarning("step %zu made other port calls than expected", i + 1);
            QCOMPARE(calls, step.calls);
        }
        QCOMPARE(s.core->heldLines(), std::uint8_t{0});
        QVERIFY(s.reported.empty());
    }

    void aReleaseThatActsNotIsNotAnnounced() {
        CoreOnRecordingPort s(HoldSettings());
        s.core->StartUp();
        s.core->Press(1, kMouse);
        QSignalSpy changed(s.core.get(), &ProgramCore::outputsChanged);
        s.core->Release(1, kBus);
        s.core->ReleaseHolds(kMqtt);
        QCOMPARE(changed.count(), 0);
        s.core->Release(1, kMouse);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(s.core->lastSource(), kMouse);
    }

    void pulsesOfTwoControlsShareTheCoresTimer() {
        CoreOnRecordingPort s(HoldSettings());
        s.core->StartUp();
        PulseEnds bus;
        PulseEnds mqtt;
        const std::size_t from = s.timeline.size();
        s.core->Pulse(1, 20ms, kBus, bus.Recorder());
        s.core->Pulse(1, 150ms, kMqtt, mqtt.Recorder());
        QVERIFY(s.line(1));
        QVERIFY(s.core->isHeldBy(1, kBus) && s.core->isHeldBy(1, kMqtt));
        // The shorter pulse ends first, the line held by the longer one.
        QTRY_COMPARE(bus.count, 1);
        QCOMPARE(mqtt.count, 0);
        QVERIFY(s.line(1));
        QVERIFY(!s.core->isHeldBy(1, kBus));
        QCOMPARE(s.CallsSince(from), (Timeline{"set 1", "read", "set 1", "read"}));
        QTRY_COMPARE(mqtt.count, 1);
        QVERIFY(!s.line(1));
        QCOMPARE(s.CallsSince(from),
                 (Timeline{"set 1", "read", "set 1", "read", "clear 1", "read"}));
        QVERIFY(bus.errors.empty() && mqtt.errors.empty());
        QCOMPARE(s.core->heldLines(), std::uint8_t{0});
    }

    void pulsesOnTwoLinesEndEachAfterItsOwnTime() {
        CoreOnRecordingPort s(HoldSettings());
        s.core->StartUp();
        PulseEnds web;
        PulseEnds bus;
        QElapsedTimer clock;
        clock.start();
        s.core->Pulse(2, 120ms, kWeb, web.Recorder());
        s.core->Pulse(1, 40ms, kBus, bus.Recorder());
        QTRY_COMPARE(bus.count, 1);
        QVERIFY(clock.elapsed() >= 40);
        QVERIFY(!s.line(1));
        QVERIFY(s.line(2));
        QTRY_COMPARE(web.count, 1);
        QVERIFY(clock.elapsed() >= 120);
        QVERIFY(!s.line(2));
    }

    void aPulseWithoutATimeTakesTheLinesOwn_data() {
        QTest::addColumn<int>("pulseMs");  // mqtt.conf's pulse_ms; 0: no MQTT
        QTest::addColumn<int>("expected");
        QTest::newRow("without MQTT: 500 ms") << 0 << 500;
        QTest::newRow("with MQTT: its pulse_ms") << 60 << 60;
    }

    void aPulseWithoutATimeTakesTheLinesOwn() {
        QFETCH(int, pulseMs);
        QFETCH(int, expected);
        std::optional<mqtt::Config> mqtt;
        if (pulseMs != 0) {
            mqtt.emplace();
            mqtt->pulseMs = pulseMs;
        }
        CoreOnRecordingPort s(HoldSettings(), mqtt);
        QCOMPARE(s.core->pulseTime(1), std::chrono::milliseconds(expected));
        s.core->StartUp();
        PulseEnds ends;
        QElapsedTimer clock;
        clock.start();
        s.core->Pulse(1, std::nullopt, kMqtt, ends.Recorder());
        QVERIFY(s.line(1));
        QTRY_COMPARE_WITH_TIMEOUT(ends.count, 1, 5000);
        QVERIFY(clock.elapsed() >= expected);
        QVERIFY(!s.line(1));
    }

    void aSecondPulseBySameSourceStartsTheTimeAgain() {
        CoreOnRecordingPort s(HoldSettings());
        s.core->StartUp();
        PulseEnds first;
        PulseEnds second;
        s.core->Pulse(1, 30ms, kMqtt, first.Recorder());
        s.core->Pulse(1, 200ms, kMqtt, second.Recorder());
        QCOMPARE(first.count, 1);  // ended by the second
        QVERIFY(s.line(1));
        QTest::qWait(60);  // past the first pulse's time
        QVERIFY(s.line(1));
        QTRY_COMPARE(second.count, 1);
        QVERIFY(!s.line(1));
    }

    void aPressBySameSourceEndsItsPulseAndHolds() {
        CoreOnRecordingPort s(HoldSettings());
        s.core->StartUp();
        PulseEnds ends;
        s.core->Pulse(1, 20ms, kBus, ends.Recorder());
        s.core->Press(1, kBus);
        QCOMPARE(ends.count, 1);
        QTest::qWait(60);
        QVERIFY(s.line(1));  // held by the press now
        s.core->Release(1, kBus);
        QVERIFY(!s.line(1));
        QCOMPARE(ends.count, 1);
    }

    void aFailSafeReleaseEndsThatSourcesPulsesOnly() {
        CoreOnRecordingPort s(HoldSettings());
        s.core->StartUp();
        PulseEnds mqtt;
        PulseEnds bus;
        s.core->Pulse(1, 10s, kMqtt, mqtt.Recorder());
        s.core->Pulse(2, 10s, kBus, bus.Recorder());
        s.core->ReleaseHolds(kMqtt);
        QCOMPARE(mqtt.count, 1);
        QVERIFY(mqtt.errors.empty());
        QCOMPARE(bus.count, 0);
        QVERIFY(!s.line(1));
        QVERIFY(s.line(2));
    }

    void aFailingReleaseAtThePulsesEndReachesItsControlAndTheBoundary() {
        CoreOnRecordingPort s(HoldSettings());
        s.core->StartUp();
        PulseEnds ends;
        s.core->Pulse(1, 20ms, kBus, ends.Recorder());
        s.hw.failOnCall = s.hw.portCalls + 1;  // the release's clear
        QTRY_COMPARE(ends.count, 1);
        QCOMPARE(ends.errors, std::vector<int>{57});
        QCOMPARE(s.reported, std::vector<int>{57});
        // The boundary tried the line once more before the report.
        QCOMPARE(s.registerAtReport.size(), std::size_t{1});
        QCOMPARE(s.registerAtReport.front() & 0b10, 0);
        QVERIFY(!s.line(1));
    }

    void theBoundaryLetsGoOfEveryHoldBeforeTheReport() {
        CoreOnRecordingPort s(HoldSettings());
        s.core->StartUp();
        PulseEnds ends;
        s.core->Press(1, kMouse);
        s.core->Press(3, kMqtt);
        s.core->Pulse(2, 10s, kBus, ends.Recorder());
        QCOMPARE(s.hw.reg & 0b1110, 0b1110);
        const std::size_t from = s.timeline.size();
        s.boundary.Run(
            [] { throw RuntimeError(ErrorCode::FileNotFound, "a later settings file"); });
        QCOMPARE(s.reported, std::vector<int>{53});
        QCOMPARE(s.registerAtReport.front() & 0b1110, 0);
        QCOMPARE(s.CallsSince(from),
                 (Timeline{"clear 1", "read", "clear 2", "read", "clear 3", "read"}));
        QCOMPARE(ends.count, 1);
        QCOMPARE(s.core->heldLines(), std::uint8_t{0});
    }

    void aStartUpThatFailsWhileALineIsHeldLeavesItLow() {
        CoreOnRecordingPort s(HoldSettings());
        s.core->StartUp();
        PulseEnds ends;
        s.core->Pulse(1, 10s, kBus, ends.Recorder());
        QVERIFY(s.line(1));
        // The settings file goes bad during the pulse: the reload fails
        // before it reaches line 1.
        ConfigFile().WriteTo(s.dir.File(kSettingsFileName), 3);
        s.boundary.Run([&] { s.core->Reload(); });
        QCOMPARE(s.reported, std::vector<int>{62});
        QCOMPARE(s.registerAtReport.front() & 0b10, 0);
        QVERIFY(!s.line(1));
        QCOMPARE(ends.count, 1);
    }

    void releaseAllPassesOverAFailingPort() {
        CoreOnRecordingPort s(HoldSettings());
        s.core->StartUp();
        s.core->Press(1, kMouse);
        s.core->Press(2, kWeb);
        s.hw.failOnCall = s.hw.portCalls + 1;  // the first release's clear
        const std::size_t from = s.timeline.size();
        s.core->ReleaseAll();
        QCOMPARE(s.CallsSince(from), (Timeline{"clear 1 fails", "clear 2", "read"}));
        QCOMPARE(s.core->heldLines(), std::uint8_t{0});
        QVERIFY(s.reported.empty());
    }
};

}  // namespace ostrel::testing

QTEST_GUILESS_MAIN(ostrel::testing::ProgramCoreTest)
#include "program_core_test.moc"
