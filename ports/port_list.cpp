#include "ports/port_list.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/runtime_error.h"
#include "base/text.h"
#include "ports/ftdi/ftdi_boards.h"
#include "ports/ftdi/ftdi_port.h"
#include "ports/gpio/gpio_chips.h"
#include "ports/parallel/ppdev_port.h"
#include "ports/port_choice.h"
#include "ports/port_request.h"
#include "ports/simulated/simulated_port.h"
#include "ports/usbrelay/hid_boards.h"
#include "ports/usbrelay/hid_relay_port.h"
#include "settings/settings_record.h"

namespace ostrel {

namespace {

std::string Hex(long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

void ListParallelPorts(const DeviceOptions& devices, std::vector<ListedPort>& ports) {
    for (const ParportInfo& info : ListParports(devices.root)) {
        ListedPort port;
        port.device = info.device;
        port.request = info.device.substr(devices.root.size());
        port.description = "parallel port, base address ";
        port.description += info.baseAddress < 0 ? std::string("unknown")
                                                 : Hex(info.baseAddress) + " (" +
                                                       std::to_string(info.baseAddress) + ")";
        const std::string holder = ParportHolder(info.device, devices.root);
        port.description += holder.empty() ? ", free" : ", held by " + holder;
        if (::access(info.device.c_str(), R_OK | W_OK) != 0)
            port.problem = ParportPermissionDetail(info.device);
        ports.push_back(std::move(port));
    }
}

void ListRelayBoardPorts(const DeviceOptions& devices, std::vector<ListedPort>& ports) {
    for (const RelayBoard& board : ListRelayBoards(devices)) {
        ListedPort port;
        port.device = board.device;
        const std::string node = board.device.substr(devices.root.size());
        port.request = board.serial.empty() ? node : "usbrelay:" + board.serial;
        port.description = "USB relay board";
        if (!board.serial.empty())
            port.description += " " + board.serial;
        port.description += ", " + std::to_string(board.relayCount) +
                            (board.relayCount == 1 ? " relay, " : " relays, ") + node;
        if (::access(board.device.c_str(), R_OK | W_OK) != 0)
            port.problem = HidPermissionDetail(board.device);
        ports.push_back(std::move(port));
    }
}

void ListGpioChipPorts(const DeviceOptions& devices, std::vector<ListedPort>& ports) {
    for (const GpioChip& chip : ListGpioChips(devices)) {
        ListedPort port;
        port.device = chip.device;
        port.request = "gpio:" + chip.name;
        port.description = "GPIO chip " + chip.name;
        if (!chip.label.empty())
            port.description += " (" + chip.label + ")";
        if (chip.problem.empty())
            port.description += ", " + std::to_string(chip.lineCount) + " lines";
        if (chip.bridge)
            port.description += ", USB GPIO bridge";
        port.problem = chip.problem;
        ports.push_back(std::move(port));
    }
}

void ListFtdiBoardPorts(const DeviceOptions& devices, std::vector<ListedPort>& ports) {
    for (const FtdiDevice& board : ListFtdiDevices(devices)) {
        ListedPort port;
        port.device = board.node;
        const std::string node = board.node.substr(devices.root.size());
        port.request = board.serial.empty() ? std::string() : "ftdi:" + board.serial;
        port.description = "FTDI board " + Quoted(board.description) + ", " + node;
        if (board.heldBySerialDriver())
            port.description += ", serial driver " + board.driver;
        if (board.serial.empty())
            port.problem = "it has no USB serial number, which is how --port names an FTDI board";
        else if (::access(board.node.c_str(), R_OK | W_OK) != 0)
            port.problem = FtdiPermissionDetail(board);
        ports.push_back(std::move(port));
    }
}

void ListSimulatedPort(const DeviceOptions&, std::vector<ListedPort>& ports) {
    ListedPort port;
    port.request = "simulated";
    try {
        port.description = "simulated port, data registers " +
                           SimulatedPortFile(kFirstPortAddress) + " and " +
                           SimulatedPortFile(kSecondPortAddress);
    } catch (const RuntimeError& error) {
        port.description = "simulated port";
        port.problem = error.detail();
    }
    ports.push_back(std::move(port));
}

// The kinds of port, in the order they are listed.
constexpr PortLister kPortListers[] = {
    ListParallelPorts,  ListRelayBoardPorts, ListGpioChipPorts,
    ListFtdiBoardPorts, ListSimulatedPort,
};

bool Takes(const PortRequest& automatic, const ListedPort& port) {
    if (automatic.kind == PortRequest::Kind::Simulated)
        return port.device.empty();
    return !automatic.device.empty() && automatic.device == port.device;
}

}  // namespace

std::vector<ListedPort> ListPorts(const DeviceOptions& devices) {
    std::vector<ListedPort> ports;
    for (const PortLister lister : kPortListers)
        lister(devices, ports);
    for (const std::int32_t address : {kFirstPortAddress, kSecondPortAddress}) {
        const PortRequest automatic = AutomaticRequest(address, devices);
        for (ListedPort& port : ports) {
            if (Takes(automatic, port)) {
                port.automaticFor.push_back(address);
                break;
            }
        }
    }
    return ports;
}

std::string ListedPortsText(const std::vector<ListedPort>& ports) {
    std::string text;
    for (const ListedPort& port : ports) {
        // Serials, labels and the runtime directory come from outside: none
        // of their characters may reach a terminal as a control.
        text += Escaped(port.request, std::string::npos) + "\t" +
                Escaped(port.description, std::string::npos);
        for (const std::int32_t address : port.automaticFor) {
            text += address == kFirstPortAddress ? "; automatic choice for 888 (LPT 1)"
                                                 : "; automatic choice for 632 (LPT 2)";
        }
        text += "\n";
        if (!port.problem.empty())
            text += "\tcannot be used: " + Escaped(port.problem, std::string::npos) + "\n";
    }
    return text;
}

}  // namespace ostrel
