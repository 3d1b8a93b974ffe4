// Ostrel: drives the eight data lines of a PC parallel port from on-screen
// buttons.

#include "app/launch.h"
#include "core/process_start.h"

int main(int argc, char** argv) {
    ostrel::BeginProcess();
    return ostrel::Launch(argc, argv);
}
