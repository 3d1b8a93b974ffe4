#pragma once
// Every port the program could drive on this machine, for `ostrel
// --list-ports` and `ostrelctl ports`: one entry per port, with what --port
// takes to name it, what it is, what stands in the way of using it, and
// whether the automatic choice takes it for 888 ("LPT 1") or 632 ("LPT 2").
//
// Listing opens nothing for writing and claims nothing: a parallel port is
// looked up in /proc and its node checked with access(), a relay board is
// asked its serial through its hidraw node (a read-only feature request), a
// GPIO chip is asked its label and lines (requesting none).
//
// Each kind of port has one lister in kPortListers (port_list.cpp); a new
// kind of port adds its lister there.

#include <cstdint>
#include <string>
#include <vector>

#include "ports/device_system.h"

namespace ostrel {

struct ListedPort {
    std::string request;      // what --port takes: "/dev/parport0", "usbrelay:QAAMZ", "simulated"
    std::string device;       // the node the port is opened through; "" for the simulated port
    std::string description;  // "parallel port, base address 0x378 (888), free"
    std::string problem;      // what stops the program using it and what to do; "" when nothing
    std::vector<std::int32_t> automaticFor;  // 888 and/or 632 when the automatic choice takes it
};

// One kind of port: appends the ports of that kind found here (automaticFor
// left empty). Throws nothing: what cannot be examined is listed with its
// problem, or left out when it is not a port at all.
using PortLister = void (*)(const DeviceOptions& devices, std::vector<ListedPort>& ports);

// Every lister's ports in turn, each marked with the addresses the automatic
// choice (AutomaticRequest) takes it for.
std::vector<ListedPort> ListPorts(const DeviceOptions& devices = {});

// One line per port: the request, the description, "automatic choice for 888
// (LPT 1)" where it is, and the problem on a line of its own below it.
std::string ListedPortsText(const std::vector<ListedPort>& ports);

}  // namespace ostrel
