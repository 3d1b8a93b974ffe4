// From a mouse press on a bit button to the repainted indicator, in the real
// main window on the offscreen platform: QTest::mousePress on cmdBit(1), a
// momentary bit, then events are processed until shLED(1) has handled its
// paint event. The release (and its repaint) is outside the timing.
//
// Ports: "simulated" is the port the program uses on a machine without a
// parallel port (its own choice, here the simulated register in a scratch
// directory); "memory" is a register in memory, the window's own cost.
//
//   QT_QPA_PLATFORM=offscreen press_bench --benchmark_repetitions=5

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "app/program.h"
#include "bench/bench_support.h"
#include "bench/memory_port.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"
#include "ui/main_window.h"

namespace {

using namespace ostrel;
using ostrel::bench::MemoryPort;

// The "memory" port's register, kept from one port instance to the next.
std::uint8_t g_memoryRegister = 0;

// Counts the paint events a widget has handled.
class PaintCounter : public QObject {
public:
    int painted = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++painted;
        return false;
    }
};

void WaitForPaint(const PaintCounter& counter, int before) {
    while (counter.painted == before)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Toggle, momentary (the bit pressed), latched, a group of two, three bits
// without a mode.
SettingsRecord BenchSettings() {
    return bench::BenchSettings({BitMode::ModeToggle, BitMode::ModeMomentary, BitMode::ModeLatched,
                                 BitMode::ModeSwitch1, BitMode::ModeSwitch1, BitMode::ModeNone,
                                 BitMode::ModeNone, BitMode::ModeNone});
}

void PressToIndicator(benchmark::State& state, PortMaker makePort) {
    Program program(ProgramOptions{}, std::move(makePort));
    if (!program.Start())
        throw std::runtime_error("start-up failed");
    MainWindow& window = program.mainWindow();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);

    auto* button = window.findChild<QPushButton*>(QStringLiteral("cmdBit1"));
    auto* light = window.findChild<QWidget*>(QStringLiteral("shLED1"));
    PaintCounter counter;
    light->installEventFilter(&counter);
    for (auto _ : state) {
        const int before = counter.painted;
        QTest::mousePress(button, Qt::LeftButton);
        WaitForPaint(counter, before);

        state.PauseTiming();
        const int lit = counter.painted;
        QTest::mouseRelease(button, Qt::LeftButton);
        WaitForPaint(counter, lit);
        state.ResumeTiming();
    }
    light->removeEventFilter(&counter);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;
    // The simulated register lives in this scratch directory too.
    ::setenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit().constData(), 1);
    WriteSettings(kSettingsFileName, BenchSettings());

    benchmark::RegisterBenchmark("PressToIndicator/simulated", [](benchmark::State& state) {
        PressToIndicator(state, {});  // the program's own choice of port
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PressToIndicator/memory", [](benchmark::State& state) {
        PressToIndicator(state, [] { return std::make_unique<MemoryPort>(g_memoryRegister); });
    })->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
