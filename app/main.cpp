// Ostrel: drives the eight data lines of a PC parallel port from on-screen
// buttons.

#include "app/program.h"
#include "ui/main/error_boundary.h"

int main(int argc, char** argv) {
    ostrel::GuardedApplication app(argc, argv);
    return ostrel::RunProgram(app);
}
