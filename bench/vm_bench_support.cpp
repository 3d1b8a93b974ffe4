#include "bench/vm_bench_support.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "base/runtime_error.h"
#include "bench/bench_support.h"
#include "engine/engine.h"
#include "ports/system_port.h"
#include "settings/settings_writer.h"

namespace ostrel::bench {
namespace {

constexpr const char* kSettingsPath = "/tmp/ostrel.cfg";

int g_failures = 0;

void InitializeVmBenchmarks(int argc, char** argv) {
    static std::string repetitions = "--benchmark_repetitions=5";
    static std::string aggregates = "--benchmark_report_aggregates_only=true";
    static std::string plain = "--benchmark_color=false";
    static std::vector<char*> args;
    args.assign(argv, argv + argc);
    if (argc == 1) {
        args.push_back(repetitions.data());
        args.push_back(aggregates.data());
        args.push_back(plain.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

}  // namespace

void EngineToggleClick(benchmark::State& state, const PortRequest& request) {
    try {
        NullView view;
        Engine engine(
            kSettingsPath, [&request] { return std::make_unique<SystemPort>(request); }, view);
        engine.StartUp();
        for (auto _ : state)
            engine.BitClick(0);
    } catch (const RuntimeError& error) {
        FailRun(state, error.what());
    }
}

void FailRun(benchmark::State& state, const char* why) {
    ++g_failures;
    state.SkipWithError(why);
}

int RunVmBenchmarks(
    int argc, char** argv,
    const std::function<std::string(const std::function<void()>& run)>& withDevice) {
    InitializeVmBenchmarks(argc, argv);
    try {
        WriteSettings(kSettingsPath,
                      BenchSettings({BitMode::ModeToggle, BitMode::ModeNone, BitMode::ModeNone,
                                     BitMode::ModeNone, BitMode::ModeNone, BitMode::ModeNone,
                                     BitMode::ModeNone, BitMode::ModeNone}));
        const std::string failure = withDevice([] {
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        });
        if (!failure.empty()) {
            std::printf("OSTREL-VM: FAIL %s\n", failure.c_str());
            return 1;
        }
    } catch (const std::exception& error) {
        std::printf("OSTREL-VM: FAIL %s\n", error.what());
        return 1;
    }
    std::printf("OSTREL-VM: %s\n", g_failures == 0 ? "PASS" : "FAIL");
    std::fflush(stdout);
    return g_failures == 0 ? 0 : 1;
}

}  // namespace ostrel::bench
