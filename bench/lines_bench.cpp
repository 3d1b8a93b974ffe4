// A click with a line the policy remembers (`last`) against the same click
// without a policy, each on a simulated port of its own (a register file,
// the port of a machine without hardware): the remembered levels are handed
// to a thread of their own, so the click should cost nothing measurable more. The two cores are
// clicked in turn, each after the other's remaining work has run, so that a
// busy machine slows both alike; the counters are each click's median and
// their ratio.

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/error_boundary.h"
#include "bench/bench_support.h"
#include "core/program_core.h"
#include "ports/simulated/simulated_port.h"
#include "settings/settings_writer.h"

namespace ostrel::bench {
namespace {

struct Core {
    Core(const QTemporaryDir& dir, const std::string& name, const std::string& policy) {
        const std::string base = dir.path().toStdString() + "/" + name;
        ProgramOptions options;
        options.settingsPath = base + ".cfg";
        WriteSettings(options.settingsPath,
                      BenchSettings({BitMode::ModeToggle, BitMode::ModeToggle, BitMode::ModeNone,
                                     BitMode::ModeNone, BitMode::ModeNone, BitMode::ModeNone,
                                     BitMode::ModeNone, BitMode::ModeNone}));
        if (!policy.empty()) {
            options.linesPath = base + ".lines.conf";
            std::FILE* file = std::fopen(options.linesPath.c_str(), "w");
            std::fputs(policy.c_str(), file);
            std::fclose(file);
        }
        options.stateHome = base + "-state";
        core = std::make_unique<ProgramCore>(
            std::move(options),
            [registers = base + "-port"] { return std::make_unique<SimulatedPort>(registers); },
            boundary);
        core->AttachView(&view);
        core->StartUp();
    }

    NullView view;
    ErrorBoundary boundary;
    std::unique_ptr<ProgramCore> core;
};

void ClickWithALastLine(benchmark::State& state) {
    QTemporaryDir dir;
    Core plain(dir, "plain", "");
    Core kept(dir, "kept", "line.0.at_start = last\n");
    Core* cores[] = {&plain, &kept};
    std::vector<double> samples[2];
    for (auto _ : state) {
        for (std::size_t i = 0; i < 2; ++i) {
            const auto start = std::chrono::steady_clock::now();
            cores[i]->core->Click(0, ActionSource::Bus);
            const std::chrono::duration<double, std::nano> took =
                std::chrono::steady_clock::now() - start;
            samples[i].push_back(took.count());
            QCoreApplication::processEvents();
        }
    }
    const double without = Median(samples[0]);
    const double with = Median(samples[1]);
    state.counters["without_ns"] = without;
    state.counters["last_ns"] = with;
    state.counters["last_ratio"] = with / without;
}

BENCHMARK(ClickWithALastLine)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ostrel::bench

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
