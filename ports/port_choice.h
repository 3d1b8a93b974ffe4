#pragma once
// Which real parallel port serves a configured base address.
//
// Only ppdev devices count: a port N the kernel lists under
// /proc/sys/dev/parport/parportN whose device /dev/parportN exists. The port
// whose base address equals the configured one serves it; failing that, 888
// ("LPT 1") means the machine's first port and 632 ("LPT 2") its second,
// whatever their addresses (a PCI card sits at an address such as 0xd010);
// anything else is served by no real port. USB printers (/dev/usb/lp*) are
// not parallel ports to this program and are never chosen.

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

struct ParportInfo {
    int number = 0;         // N of parportN
    long baseAddress = -1;  // first number of base-addr; -1 when unreadable
    std::string device;     // root + "/dev/parportN"
};

// The ppdev ports of the machine in ascending N. `root` prefixes /proc and
// /dev ("" on a running system; tests pass a fake tree). Throws nothing: an
// unreadable or missing /proc tree gives no ports.
std::vector<ParportInfo> ListParports(const std::string& root = {});

// The device that serves `address` (root + "/dev/parportN"), or an empty
// string when no real port does and the simulated port serves instead.
std::string ChooseParportDevice(std::int32_t address, const std::string& root = {});
// The same choice among `ports`, as ListParports gives them.
std::string ChooseParportDevice(std::int32_t address, const std::vector<ParportInfo>& ports);

}  // namespace ostrel
