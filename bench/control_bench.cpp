// A Click through the session bus to its reply, against the same bus's round
// trip for an empty method (the floor): to the control service alone, and to
// the running program with its window.
//
// The service runs in a child process (this program with "serve"): the
// control service over an engine on an in-memory port. The floor, an object
// with one empty method, runs in a child of its own ("floor"), so that each of
// the three trips goes to a process that is called once a round: a process
// called more often answers faster on a virtual machine, whose idle CPUs
// wake more slowly the longer they have been idle. The benchmark process
// calls them in turn, blocking for each reply. Bit 0 is a toggle, so every
// Click writes the port, reads it back and emits Changed.
//
// The program trip clicks bit 0 (a toggle) of the built program itself,
// started with its window on the simulated port (on the platform and
// display of the environment; its register under $XDG_RUNTIME_DIR), so the
// click also repaints the indicator.
//
//   dbus-run-session -- control_bench --benchmark_repetitions=5

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "bench/memory_port.h"
#include "control/bus_names.h"
#include "control/control_service.h"
#include "engine/engine.h"
#include "settings/settings_writer.h"
#include "tests/support/sample_record.h"

namespace {

using namespace ostrel;

constexpr char kPortName[] = "memory port";
constexpr char kFloorService[] = "org.ostrel.Bench";
constexpr char kFloorPath[] = "/org/ostrel/Bench";
constexpr char kFloorInterface[] = "org.ostrel.Bench.Floor";

// The engine as the program's control.
class EngineTarget final : public ProgramControl {
public:
    EngineTarget(const std::string& settingsPath)
        : m_engine(
              settingsPath, [this] { return std::make_unique<bench::MemoryPort>(m_register); },
              m_view) {}
    Engine& engine() { return m_engine; }

    void Press(Bit bit, ActionSource source) override {
        m_engine.BitPress(bit);
        m_source = source;
    }
    void Release(Bit bit, ActionSource source) override {
        m_engine.BitRelease(bit);
        m_source = source;
    }
    void Click(Bit bit, ActionSource source) override {
        m_engine.BitClick(bit);
        m_source = source;
    }
    SetAnswer Set(Bit bit, bool on, ActionSource source) override {
        m_source = source;
        return m_engine.BitSet(bit, on);
    }
    using ProgramControl::Pulse;
    void Pulse(Bit bit, std::optional<std::chrono::milliseconds> time, ActionSource source,
               PulseEnd ended) override {
        Press(bit, source);
        QTimer::singleShot(time.value_or(pulseTime(bit)), &m_timers, [this, bit, source, ended] {
            std::exception_ptr error;
            try {
                Release(bit, source);
            } catch (...) {
                error = std::current_exception();
            }
            if (ended)
                ended(error);
        });
    }
    std::chrono::milliseconds pulseTime(Bit) const override {
        return std::chrono::milliseconds(500);
    }
    void ReleaseHolds(ActionSource) override { m_engine.ReleaseHeldBits(); }
    void ReleaseAll() noexcept override {
        try {
            m_engine.ReleaseHeldBits();
        } catch (...) {
            // A register in memory does not fail; nothing to pass on.
        }
    }
    ActionSource lastSource() const override { return m_source; }
    bool BringToFront() override { return false; }
    void Reload() override { m_engine.StartUp(); }
    std::uint8_t ReadLevels() override { return m_register; }
    std::uint8_t lastLevels() const override { return m_register; }
    std::array<std::int16_t, kBitCount> indicators() const override { return m_engine.bitStates(); }
    BitMode mode(Bit bit) const override { return m_engine.bitMode(bit); }
    std::string caption(Bit bit) const override { return m_engine.caption(bit); }
    std::string portDescription() const override { return kPortName; }
    std::string portId() const override { return kPortName; }

private:
    std::uint8_t m_register = 0;
    ActionSource m_source{};
    QObject m_timers;  // the pulses' releases go with the target
    NoView m_view;
    Engine m_engine;
};

class Floor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.ostrel.Bench.Floor")

public slots:
    Q_SCRIPTABLE void Nothing() {}
};

int Serve() {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("ostrel.cfg")).toStdString();
    WriteSettings(path, testing::RecordBuilder().Modes({BitMode::ModeToggle, BitMode::ModeMomentary,
                                                        BitMode::ModeLatched, BitMode::ModeSwitch1,
                                                        BitMode::ModeSwitch1, BitMode::ModeNone,
                                                        BitMode::ModeNone, BitMode::ModeNone}));

    EngineTarget target(path);
    target.engine().StartUp();
    ControlService service(
        target,
        [](const std::function<void()>& body) {
            body();
            return true;
        },
        QDBusConnection::sessionBus());
    if (!service.Publish())
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

int ServeFloor() {
    Floor floor;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QLatin1String(kFloorPath), &floor,
                            QDBusConnection::ExportScriptableSlots) ||
        !bus.registerService(QLatin1String(kFloorService)))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

QDBusMessage ClickCall(const QString& portId) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        control::BusNameFor(portId), QLatin1String(control::kObjectPath),
        QLatin1String(control::kInterface), QStringLiteral("Click"));
    call.setArguments({0});
    return call;
}

// Each iteration takes the three round trips in turn: the empty method, a
// Click to the control service and a Click to the program. Alternated, a
// machine busy with other work slows all three alike, so their ratios hold
// where separate runs of each would scatter. The iteration time is the sum;
// the counters are each trip's median and the ratios to the empty one.
void AlternatedRoundTrips(benchmark::State& state) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage calls[] = {
        QDBusMessage::createMethodCall(QLatin1String(kFloorService), QLatin1String(kFloorPath),
                                       QLatin1String(kFloorInterface), QStringLiteral("Nothing")),
        ClickCall(QLatin1String(kPortName)), ClickCall(QStringLiteral("simulated888"))};
    std::vector<double> samples[std::size(calls)];
    for (auto _ : state) {
        for (std::size_t i = 0; i < std::size(calls); ++i) {
            const auto start = std::chrono::steady_clock::now();
            const QDBusMessage reply = bus.call(calls[i], QDBus::Block);
            const std::chrono::duration<double, std::micro> took =
                std::chrono::steady_clock::now() - start;
            if (reply.type() != QDBusMessage::ReplyMessage) {
                state.SkipWithError(qPrintable(reply.errorMessage()));
                return;
            }
            samples[i].push_back(took.count());
            // What a call leaves to do after its reply (a signal, a repaint)
            // is done before the next call.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    const double empty = bench::Median(samples[0]);
    const double click = bench::Median(samples[1]);
    const double program = bench::Median(samples[2]);
    state.counters["empty_us"] = empty;
    state.counters["click_us"] = click;
    state.counters["program_us"] = program;
    state.counters["click_ratio"] = click / empty;
    state.counters["program_ratio"] = program / empty;
}

BENCHMARK(AlternatedRoundTrips)->Unit(benchmark::kMicrosecond);

// Starts the program in `dir` on the simulated port and waits until it owns
// its bus name.
bool StartProgram(QProcess& program, const QTemporaryDir& dir) {
    SettingsRecord settings;
    settings.bitMode = {BitMode::ModeToggle, BitMode::ModeNone, BitMode::ModeNone,
                        BitMode::ModeNone,   BitMode::ModeNone, BitMode::ModeNone,
                        BitMode::ModeNone,   BitMode::ModeNone};
    const QString path = dir.filePath(QStringLiteral("ostrel.cfg"));
    WriteSettings(path.toStdString(), settings);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(OSTREL_PROGRAM),
                  {QStringLiteral("--settings"), path, QStringLiteral("--port"),
                   QStringLiteral("simulated")});
    if (!program.waitForStarted(10000))
        return false;
    const QString name = control::BusNameFor(QStringLiteral("simulated888"));
    for (int i = 0; i < 1000; ++i) {
        if (QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value())
            return true;
        if (program.waitForFinished(10))
            return false;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 2 && QByteArray(argv[1]) == "serve")
        return Serve();
    if (argc == 2 && QByteArray(argv[1]) == "floor")
        return ServeFloor();

    QProcess server;
    QProcess floor;
    const auto stopChildren = [&] {
        for (QProcess* child : {&server, &floor}) {
            child->kill();
            child->waitForFinished();
        }
    };
    for (auto [child, role] : {std::pair{&server, "serve"}, std::pair{&floor, "floor"}}) {
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(), {QLatin1String(role)});
        if (!child->waitForReadyRead(10000) || !child->readLine().startsWith("ready")) {
            std::fprintf(stderr, "control_bench: the %s process did not start (no session bus?)\n",
                         role);
            stopChildren();
            return 1;
        }
    }
    QTemporaryDir programDir;
    QProcess program;
    if (!programDir.isValid() || !StartProgram(program, programDir)) {
        std::fprintf(stderr, "control_bench: the program did not start (no display?)\n");
        stopChildren();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    program.terminate();
    program.waitForFinished();
    stopChildren();
    return 0;
}

#include "control_bench.moc"
