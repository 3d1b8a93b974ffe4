// From a mouse press through the X server to the repainted indicator: the
// press is made with XTest under an X server (Xvfb), as a mouse makes it, on
// the button of a momentary bit in the real main window, and events are
// processed until the indicator above it has handled its paint event. The
// reference is the same for a plain Qt button that lights a round widget
// above it while it is held. The release (and its repaint) is outside the
// timing.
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

#include <memory>
#include <stdexcept>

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

// Presses and releases `button` through the X server, timing each press to
// the next paint that `counter` sees.
void PressThroughX(benchmark::State& state, QWidget& button, PaintCounter& counter) {
    XInput x;
    const QPoint centre = button.mapToGlobal(button.rect().center());
    x.MoveTo(centre.x(), centre.y());
    Settle();
    for (auto _ : state) {
        const int before = counter.painted;
        x.Button(true);
        WaitForPaint(counter, before);

        state.PauseTiming();
        const int lit = counter.painted;
        x.Button(false);
        WaitForPaint(counter, lit);
        state.ResumeTiming();
    }
}

void ProgramButton(benchmark::State& state) {
    Program program(ProgramOptions{});  // the simulated port in the scratch directory
    if (!program.Start())
        throw std::runtime_error("start-up failed");
    Settle();
    MainWindow& window = program.mainWindow();
    auto* button = window.findChild<QWidget*>(QStringLiteral("cmdBit1"));
    PaintCounter counter;
    window.findChild<QWidget*>(QStringLiteral("shLED1"))->installEventFilter(&counter);
    PressThroughX(state, *button, counter);
}

void PlainButton(benchmark::State& state) {
    QWidget window;
    window.setFixedSize(342, 86);
    auto* circle = new Circle(&window);
    circle->setGeometry(16 + 56, 8, 17, 9);
    auto* button = new QPushButton(QStringLiteral("Fan"), &window);
    button->setGeometry(56, 24, 49, 25);
    QObject::connect(button, &QPushButton::pressed, circle, [circle] {
        circle->on = true;
        circle->update();
    });
    QObject::connect(button, &QPushButton::released, circle, [circle] {
        circle->on = false;
        circle->update();
    });
    window.show();
    window.activateWindow();
    Settle();
    PaintCounter counter;
    circle->installEventFilter(&counter);
    PressThroughX(state, *button, counter);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!bench::EnterWindowBenchDirectory(dir))
        return 1;

    benchmark::RegisterBenchmark("XPressToIndicator/ostrel", ProgramButton)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("XPressToIndicator/plain", PlainButton)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
