// From a mouse press through the X server to the repainted indicator: the
// press is made with XTest under an X server (Xvfb), as a mouse makes it, on
// the button of a momentary bit in the real main window, and events are
// processed until the indicator above it has handled its paint event. The
// reference is the same for a plain Qt button that lights a round widget
// above it while it is held, in a second window; the two are pressed in
// turn. The release (and its repaint) is outside the timing.
//
//   DISPLAY=:N QT_QPA_PLATFORM=xcb x_press_bench --benchmark_repetitions=5
//
// Without a window manager: each window is placed where it asks to be, and
// the pointer is moved onto the button once before the presses.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/program.h"
#include "bench/bench_support.h"
#include "bench/suite/window_bench.h"
#include "bench/suite/x_input.h"
#include "settings/settings_writer.h"
#include "ui/main_window.h"

namespace {

using namespace ostrel;
using ostrel::bench::PaintCounter;
using ostrel::bench::WaitForPaint;
using ostrel::bench::XInput;

// A round widget, lit while `on`.
class Circle : public QWidget {
public:
    using QWidget::QWidget;
    bool on = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(on ? QBrush(Qt::green) : QBrush(Qt::NoBrush));
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// Settles a freshly shown window: its first paints, the activation.
void Settle() {
    QTest::qWait(300);
}

// One pressable thing under test: a button, and the counter of the widget
// whose paint ends a press.
struct Target {
    QWidget* button;
    PaintCounter* counter;
};

// Each iteration presses the program's button and then the plain one through
// the X server, each timed from the press to the next paint its counter sees;
// moving the pointer onto a button, the release and its repaint are outside
// the timing. Alternated, a machine busy with other work slows both alike.
// The iteration time is the sum; the counters are each press's median and
// their ratio.
void AlternatedPresses(benchmark::State& state, const Target (&targets)[2]) {
    XInput x;
    std::vector<double> samples[2];
    for (auto _ : state) {
        for (std::size_t i = 0; i < 2; ++i) {
            state.PauseTiming();
            const QPoint centre =
                targets[i].button->mapToGlobal(targets[i].button->rect().center());
            x.MoveTo(centre.x(), centre.y());
            QTest::qWait(5);  // the pointer's arrival (a hover look) settles first
            const int before = targets[i].counter->painted;
            state.ResumeTiming();

            const auto start = std::chrono::steady_clock::now();
            x.Button(true);
            WaitForPaint(*targets[i].counter, before);
            const std::chrono::duration<double, std::micro> took =
                std::chrono::steady_clock::now() - start;

            state.PauseTiming();
            samples[i].push_back(took.count());
            const int lit = targets[i].counter->painted;
            x.Button(false);
            WaitForPaint(*targets[i].counter, lit);
            state.ResumeTiming();
        }
    }
    const double ostrel = bench::Median(samples[0]);
    const double plain = bench::Median(samples[1]);
    state.counters["ostrel_us"] = ostrel;
    state.counters["plain_us"] = plain;
    state.counters["ratio"] = ostrel / plain;
}

// The program's main window on the simulated port (in the scratch
// directory), its momentary bit 1 pressed; beside it, in a window of its own
// below, a plain Qt button lighting a round widget while it is held.
void XPressToIndicator(benchmark::State& state) {
    Program program(ProgramOptions{});
    if (!program.Start())
        throw std::runtime_error("start-up failed");
    MainWindow& window = program.mainWindow();
    PaintCounter programCounter;
    window.findChild<QWidget*>(QStringLiteral("shLED1"))->installEventFilter(&programCounter);

    QWidget plain;
    plain.setFixedSize(342, 86);
    plain.move(0, window.frameGeometry().bottom() + 40);
    auto* circle = new Circle(&plain);
    circle->setGeometry(16 + 56, 8, 17, 9);
    auto* button = new QPushButton(QStringLiteral("Fan"), &plain);
    button->setGeometry(56, 24, 49, 25);
    QObject::connect(button, &QPushButton::pressed, circle, [circle] {
        circle->on = true;
        circle->update();
    });
    QObject::connect(button, &QPushButton::released, circle, [circle] {
        circle->on = false;
        circle->update();
    });
    plain.show();
    Settle();
    PaintCounter plainCounter;
    circle->installEventFilter(&plainCounter);

    const Target targets[2] = {
        {window.findChild<QWidget*>(QStringLiteral("cmdBit1")), &programCounter},
        {button, &plainCounter}};
    AlternatedPresses(state, targets);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!bench::EnterWindowBenchDirectory(dir))
        return 1;

    benchmark::RegisterBenchmark("XPressToIndicator", XPressToIndicator)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
