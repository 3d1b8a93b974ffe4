// Ostrel: drives the eight data lines of a PC parallel port from on-screen
// buttons.

#include "app/launch.h"

int main(int argc, char** argv) {
    return ostrel::Launch(argc, argv);
}
