// The ostrel program exactly as app/main.cpp starts it, with one addition:
// an application event filter that ends the process at the first painted
// main window (first_paint.h). The program itself has no benchmarking hook.

#include "app/program.h"
#include "bench/suite/first_paint.h"
#include "ui/error_boundary.h"

int main(int argc, char** argv) {
    ostrel::GuardedApplication app(argc, argv);
    ostrel::bench::FirstPaintExit firstPaint;
    app.installEventFilter(&firstPaint);
    return ostrel::RunProgram();
}
