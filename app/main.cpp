// Ostrel: drives the eight data lines of a PC parallel port from on-screen
// buttons.

#include <QApplication>

#include "app/program.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ostrel::Program program(ostrel::ProgramOptions{});
    return program.Run();
}
