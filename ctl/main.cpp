// ostrelctl: drives a running Ostrel over the D-Bus session bus.

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#include "ctl/ctl.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int status = ostrel::ctl::Run(app.arguments());
    // Qt's D-Bus thread may still be dispatching a late message (the bus's
    // NameAcquired) while the program's statics are torn down, and then warns
    // on standard error; nothing is left to do, so end here.
    std::fflush(nullptr);
    std::_Exit(status);
}
