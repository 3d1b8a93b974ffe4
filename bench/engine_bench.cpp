// What the engine costs over the work it cannot avoid.
//
// Each engine benchmark (a start-up, or one button action) runs beside a
// floor that does only the unavoidable part of the same work on the same
// backend: the same settings-file read (open, read, close) and the same
// number of SetBit / ClearBit / ReadPort calls, called directly. After the run
// the ratio engine / floor is printed for every pair, from the median of the
// repetitions when there are several.
//
// Backends: "memory" is a register in memory behind the PortIo interface,
// "simulated" is the SimulatedPort in a scratch directory (a read-modify-write
// of a file per line change, the file locked for as long as it is open).
//
//   engine_bench --benchmark_repetitions=5

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/runtime_error.h"
#include "bench/bench_support.h"
#include "bench/memory_port.h"
#include "engine/engine.h"
#include "ports/simulated/simulated_port.h"
#include "settings/settings_writer.h"

namespace {

using namespace ostrel;
using ostrel::bench::MemoryPort;
using ostrel::bench::NullView;

constexpr std::int32_t kPort = 888;
// The bits of the benchmark's settings file.
constexpr std::uint8_t kToggle = 0, kMomentary = 1, kLatched = 2;
constexpr std::uint8_t kGroupFirst = 3, kGroupMiddle = 4, kGroupLast = 5;  // switch group 1

// Toggle, momentary, latched, a group of three, two bits without a mode.
SettingsRecord Settings() {
    return bench::BenchSettings({BitMode::ModeToggle, BitMode::ModeMomentary, BitMode::ModeLatched,
                                 BitMode::ModeSwitch1, BitMode::ModeSwitch1, BitMode::ModeSwitch1,
                                 BitMode::ModeNone, BitMode::ModeNone});
}

// The scratch directory with the settings file and the simulated port.
struct Environment {
    Environment() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-bench-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        settingsPath = (dir / "ostrel.cfg").string();
        portDirectory = (dir / "ostrel").string();

        WriteSettings(settingsPath, Settings());
    }
    ~Environment() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::filesystem::path dir;
    std::string settingsPath;
    std::string portDirectory;
    std::uint8_t memoryRegister = 0;
};

Environment* g_env = nullptr;

enum class Backend { Memory, Simulated };

PortFactory FactoryFor(Backend backend) {
    if (backend == Backend::Memory) {
        return [] { return std::make_unique<MemoryPort>(g_env->memoryRegister); };
    }
    return [] { return std::make_unique<SimulatedPort>(g_env->portDirectory); };
}

// The settings file read as the reader reads it: open, read to the end, close.
std::string ReadSettingsBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// Runs one benchmark body; a RuntimeError ends the benchmark with its message.
template <typename Body>
void Guarded(benchmark::State& state, int portCalls, Body&& body) {
    try {
        body();
    } catch (const RuntimeError& e) {
        state.SkipWithError(e.what());
    }
    state.counters["port_calls"] = portCalls;
}

// The port as an object the compiler knows nothing about, so that the floor
// pays the same virtual calls as the engine.
PortIo& Opaque(const std::unique_ptr<PortIo>& port) {
    PortIo* p = port.get();
    benchmark::DoNotOptimize(p);
    return *p;
}

void Read(PortIo& port) {
    benchmark::DoNotOptimize(port.ReadPort(kPort));
}

// Start-up: a new port instance, the file, 8 clears, the group's set, a read.
void EngineStartUp(benchmark::State& state, Backend backend) {
    Guarded(state, 10, [&] {
        NullView view;
        Engine engine(g_env->settingsPath, FactoryFor(backend), view);
        for (auto _ : state)
            engine.StartUp();
    });
}

void FloorStartUp(benchmark::State& state, Backend backend) {
    Guarded(state, 10, [&] {
        const PortFactory factory = FactoryFor(backend);
        std::unique_ptr<PortIo> port;
        for (auto _ : state) {
            port.reset();
            port = factory();
            PortIo& raw = Opaque(port);
            const std::string bytes = ReadSettingsBytes(g_env->settingsPath);
            benchmark::DoNotOptimize(bytes.data());
            for (std::uint8_t i = 0; i < kBitCount; ++i)
                raw.ClearBit(kPort, i);
            raw.SetBit(kPort, kGroupFirst);
            Read(raw);
        }
    });
}

// Toggle click: read, invert the line, read.
void EngineToggleClick(benchmark::State& state, Backend backend) {
    Guarded(state, 3, [&] {
        NullView view;
        Engine engine(g_env->settingsPath, FactoryFor(backend), view);
        engine.StartUp();
        for (auto _ : state)
            engine.BitClick(kToggle);
    });
}

void FloorToggleClick(benchmark::State& state, Backend backend) {
    Guarded(state, 3, [&] {
        const auto owner = FactoryFor(backend)();
        PortIo* port = &Opaque(owner);
        for (auto _ : state) {
            if (port->ReadPort(kPort) & (1u << kToggle)) {
                port->ClearBit(kPort, kToggle);
            } else {
                port->SetBit(kPort, kToggle);
            }
            Read(*port);
        }
    });
}

// Momentary press and release: set, read, clear, read.
void EngineMomentary(benchmark::State& state, Backend backend) {
    Guarded(state, 4, [&] {
        NullView view;
        Engine engine(g_env->settingsPath, FactoryFor(backend), view);
        engine.StartUp();
        for (auto _ : state) {
            engine.BitPress(kMomentary);
            engine.BitRelease(kMomentary);
        }
    });
}

void FloorMomentary(benchmark::State& state, Backend backend) {
    Guarded(state, 4, [&] {
        const auto owner = FactoryFor(backend)();
        PortIo* port = &Opaque(owner);
        for (auto _ : state) {
            port->SetBit(kPort, kMomentary);
            Read(*port);
            port->ClearBit(kPort, kMomentary);
            Read(*port);
        }
    });
}

// Latched press and release once latched (every press after the first):
// the press writes nothing, the release clears the line and reads back.
void EngineLatched(benchmark::State& state, Backend backend) {
    Guarded(state, 2, [&] {
        NullView view;
        Engine engine(g_env->settingsPath, FactoryFor(backend), view);
        engine.StartUp();
        engine.BitPress(kLatched);
        engine.BitRelease(kLatched);
        for (auto _ : state) {
            engine.BitPress(kLatched);
            engine.BitRelease(kLatched);
        }
    });
}

void FloorLatched(benchmark::State& state, Backend backend) {
    Guarded(state, 2, [&] {
        const auto owner = FactoryFor(backend)();
        PortIo* port = &Opaque(owner);
        for (auto _ : state) {
            port->ClearBit(kPort, kLatched);
            Read(*port);
        }
    });
}

// Group click, alternating between the group's first and last member: read,
// clear the three members, set the clicked one, read.
void EngineGroupClick(benchmark::State& state, Backend backend) {
    Guarded(state, 6, [&] {
        NullView view;
        Engine engine(g_env->settingsPath, FactoryFor(backend), view);
        engine.StartUp();
        std::uint8_t next = kGroupLast;
        for (auto _ : state) {
            engine.BitClick(next);
            next = next == kGroupLast ? kGroupFirst : kGroupLast;
        }
    });
}

void FloorGroupClick(benchmark::State& state, Backend backend) {
    Guarded(state, 6, [&] {
        const auto owner = FactoryFor(backend)();
        PortIo* port = &Opaque(owner);
        std::uint8_t next = kGroupLast;
        for (auto _ : state) {
            Read(*port);
            port->ClearBit(kPort, kGroupFirst);
            port->ClearBit(kPort, kGroupMiddle);
            port->ClearBit(kPort, kGroupLast);
            port->SetBit(kPort, next);
            Read(*port);
            next = next == kGroupLast ? kGroupFirst : kGroupLast;
        }
    });
}

using BenchFunction = void (*)(benchmark::State&, Backend);

struct Pair {
    const char* action;
    BenchFunction engine;
    BenchFunction floor;
};

constexpr Pair kPairs[] = {
    {"StartUp", EngineStartUp, FloorStartUp},
    {"ToggleClick", EngineToggleClick, FloorToggleClick},
    {"MomentaryPressRelease", EngineMomentary, FloorMomentary},
    {"LatchedPressRelease", EngineLatched, FloorLatched},
    {"GroupClick", EngineGroupClick, FloorGroupClick},
};

constexpr std::pair<const char*, Backend> kBackends[] = {{"memory", Backend::Memory},
                                                         {"simulated", Backend::Simulated}};

double Nanoseconds(const benchmark::BenchmarkReporter::Run& run) {
    const double perUnit = [&] {
        switch (run.time_unit) {
            case benchmark::kSecond:
                return 1e9;
            case benchmark::kMillisecond:
                return 1e6;
            case benchmark::kMicrosecond:
                return 1e3;
            case benchmark::kNanosecond:
                break;
        }
        return 1.0;
    }();
    return run.GetAdjustedRealTime() * perUnit;
}

// Shows the results as the library would (honouring --benchmark_format and
// --benchmark_color) and keeps the time of every benchmark for the ratio
// table: the median when repetitions give one, else the mean of the runs.
class RatioReporter final : public benchmark::BenchmarkReporter {
public:
    RatioReporter() : m_display(benchmark::CreateDefaultDisplayReporter()) {}

    bool ReportContext(const Context& context) override {
        m_display->SetOutputStream(&GetOutputStream());
        m_display->SetErrorStream(&GetErrorStream());
        return m_display->ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        m_display->ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            Times& t = m_times[run.run_name.function_name];
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    t.median = Nanoseconds(run);
            } else {
                t.sum += Nanoseconds(run);
                ++t.count;
            }
        }
    }

    void Finalize() override { m_display->Finalize(); }

    void PrintRatios(std::ostream& out) const {
        char line[160];
        out << "\nengine / floor (real time per iteration; median of the repetitions when "
               "there are several)\n";
        std::snprintf(line, sizeof line, "%-24s %-10s %12s %12s %8s\n", "action", "backend",
                      "engine", "floor", "ratio");
        out << line;
        for (const Pair& pair : kPairs) {
            for (const auto& [backendName, backend] : kBackends) {
                const std::string suffix = std::string("/") + pair.action + "/" + backendName;
                const double engine = Time("engine" + suffix);
                const double floor = Time("floor" + suffix);
                if (engine <= 0 || floor <= 0)
                    continue;  // filtered out or failed
                std::snprintf(line, sizeof line, "%-24s %-10s %9.1f ns %9.1f ns %8.2f\n",
                              pair.action, backendName, engine, floor, engine / floor);
                out << line;
            }
        }
    }

private:
    struct Times {
        double median = 0;
        double sum = 0;
        int count = 0;
    };

    double Time(const std::string& name) const {
        const auto it = m_times.find(name);
        if (it == m_times.end())
            return 0;
        if (it->second.median > 0)
            return it->second.median;
        return it->second.count > 0 ? it->second.sum / it->second.count : 0;
    }

    benchmark::BenchmarkReporter* m_display;  // the library's own, never freed by the caller
    std::map<std::string, Times> m_times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    Environment environment;
    g_env = &environment;
    for (const Pair& pair : kPairs) {
        for (const auto& [backendName, backend] : kBackends) {
            const std::string suffix = std::string("/") + pair.action + "/" + backendName;
            benchmark::RegisterBenchmark(("engine" + suffix).c_str(), pair.engine, backend);
            benchmark::RegisterBenchmark(("floor" + suffix).c_str(), pair.floor, backend);
        }
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(std::cout);
    benchmark::Shutdown();
    g_env = nullptr;
    return 0;
}
