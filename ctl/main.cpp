// ostrelctl: drives a running Ostrel over the D-Bus session bus.

#include <QCoreApplication>

#include "ctl/ctl.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return ostrel::ctl::Run(app.arguments());
}
