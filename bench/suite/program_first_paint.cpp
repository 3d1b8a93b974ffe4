// The ostrel program exactly as app/main.cpp starts it, with one addition:
// an application event filter that ends the process at the first painted
// main window (first_paint.h). The program itself has no benchmarking hook.

#include <optional>

#include "app/program.h"
#include "app/x11_pixels.h"
#include "bench/suite/first_paint.h"
#include "ui/error_boundary.h"

int main(int argc, char** argv) {
    std::optional<ostrel::PixelsInRequests> pixels(std::in_place);  // as the program starts
    ostrel::GuardedApplication app(argc, argv);
    pixels.reset();
    ostrel::bench::FirstPaintExit firstPaint;
    app.installEventFilter(&firstPaint);
    return ostrel::RunProgram();
}
