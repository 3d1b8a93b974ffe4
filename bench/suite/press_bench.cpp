// From a mouse press on a bit button to the repainted indicator, in the real
// main window on the offscreen platform: QTest::mousePress on cmdBit(1), a
// momentary bit, then events are processed until shLED(1) has handled its
// paint event. The release (and its repaint) is outside the timing.
//
// HelpOnF1: F1 in the main window to the help window's first paint, for the
// shipped help file; each repetition opens a new help window, as the first F1
// of a session does.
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
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "app/program.h"
#include "bench/bench_support.h"
#include "bench/memory_port.h"
#include "bench/suite/window_bench.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"
#include "ui/main_window.h"

namespace {

using namespace ostrel;
using ostrel::bench::MemoryPort;
using ostrel::bench::PaintCounter;
using ostrel::bench::WaitForPaint;

// The "memory" port's register, kept from one port instance to the next.
std::uint8_t g_memoryRegister = 0;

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

QWidget* HelpWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("helpViewer"))
            return w;
    }
    return nullptr;
}

void HelpOnF1(benchmark::State& state) {
    ProgramOptions options;
    options.helpDirectories = {QDir::currentPath().toStdString()};
    Program program(std::move(options),
                    [] { return std::make_unique<MemoryPort>(g_memoryRegister); });
    if (!program.Start())
        throw std::runtime_error("start-up failed");
    MainWindow& window = program.mainWindow();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The help window and its parts.
    PaintCounter counter([](QObject* watched) {
        return watched->isWidgetType() && static_cast<QWidget*>(watched)->window()->objectName() ==
                                              QLatin1String("helpViewer");
    });
    qApp->installEventFilter(&counter);
    for (auto _ : state) {
        const int before = counter.painted;
        QTest::keyClick(&window, Qt::Key_F1);
        WaitForPaint(counter, before);

        state.PauseTiming();
        delete HelpWindow();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        state.ResumeTiming();
    }
    qApp->removeEventFilter(&counter);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!bench::EnterWindowBenchDirectory(dir))
        return 1;
    if (!QFile::copy(QStringLiteral(OSTREL_SOURCE_DIR "/resources/ostrel.hlp"),
                     QStringLiteral("ostrel.hlp")))
        return 1;

    benchmark::RegisterBenchmark("PressToIndicator/simulated", [](benchmark::State& state) {
        PressToIndicator(state, {});  // the program's own choice of port
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PressToIndicator/memory", [](benchmark::State& state) {
        PressToIndicator(state, [] { return std::make_unique<MemoryPort>(g_memoryRegister); });
    })->Unit(benchmark::kMicrosecond);

    benchmark::RegisterBenchmark("HelpOnF1", HelpOnF1)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
