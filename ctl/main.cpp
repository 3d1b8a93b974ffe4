// ostrelctl: drives a running Ostrel over the D-Bus session bus.

#include "ctl/ctl.h"

int main(int argc, char** argv) {
    return ostrel::ctl::Run(argc, argv);
}
