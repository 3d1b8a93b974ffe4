// The port the request names, opened: the automatic choice and each kind's
// backend (the request's text and its id are port_request.cpp's).
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "base/runtime_error.h"
#include "ports/ftdi/ftdi_boards.h"
#include "ports/ftdi/ftdi_port.h"
#include "ports/gpio/gpio_chips.h"
#include "ports/gpio/gpio_port.h"
#include "ports/parallel/ppdev_port.h"
#include "ports/port_choice.h"
#include "ports/port_request.h"
#include "ports/simulated/simulated_port.h"
#include "ports/usbrelay/hid_boards.h"
#include "ports/usbrelay/hid_relay_port.h"
#include "settings/settings_record.h"

namespace ostrel {

namespace {

// The character major of ppdev's nodes (PP_MAJOR in <linux/major.h>).
constexpr unsigned kPpdevMajor = 99;

// A requested ppdev device must be one, so that a mistyped path is named at
// once instead of failing later in an ioctl with a less helpful message.
void CheckPpdevNode(DeviceSystem& system, const std::string& device) {
    struct stat st {};
    if (system.Stat(device.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT) {
            throw RuntimeError(ErrorCode::FileNotFound,
                               device +
                                   " does not exist: load the parallel port drivers with "
                                   "`sudo modprobe parport_pc ppdev`, or ask for another port.");
        }
        ThrowSystemError(err, "cannot examine " + device);
    }
    if (!S_ISCHR(st.st_mode) || major(st.st_rdev) != kPpdevMajor) {
        throw RuntimeError(ErrorCode::DeviceUnavailable,
                           device +
                               " is not a parallel port device (a ppdev character device, "
                               "major 99): ask for another port.");
    }
}

// Which of `count` devices in order serves `address`: the first 888, the
// second 632; `count` when none does.
std::size_t IndexFor(std::int32_t address, std::size_t count) {
    return address == kFirstPortAddress ? 0 : address == kSecondPortAddress ? 1 : count;
}

}  // namespace

PortRequest AutomaticRequest(std::int32_t address, const DeviceOptions& devices) {
    const std::vector<ParportInfo> ports = ListParports(devices.root);
    if (!ports.empty()) {
        const std::string device = ChooseParportDevice(address, ports);
        if (device.empty())
            return {PortRequest::Kind::Simulated, {}, {}};
        return {PortRequest::Kind::Parport, device, {}};
    }
    const std::vector<RelayBoard> boards = ListRelayBoards(devices);
    if (const std::size_t index = IndexFor(address, boards.size()); index < boards.size())
        return {PortRequest::Kind::HidNode, boards[index].device, {}};
    if (boards.empty()) {
        const std::vector<GpioChip> bridges = ListGpioBridges(devices);
        if (const std::size_t bridge = IndexFor(address, bridges.size()); bridge < bridges.size())
            return {PortRequest::Kind::Gpio, bridges[bridge].device, {}};
    }
    return {PortRequest::Kind::Simulated, {}, {}};
}

std::unique_ptr<Port> OpenRequestedPort(const PortRequest& request, std::int32_t address,
                                        const DeviceOptions& devices) {
    const std::string& root = devices.root;
    std::string device;
    std::string board;  // a relay board's hidraw node
    std::string chip;   // a GPIO chip's node
    std::vector<std::string> lines;
    switch (request.kind) {
        case PortRequest::Kind::Automatic: {
            // The chosen device already carries the root.
            const PortRequest chosen = AutomaticRequest(address, devices);
            if (chosen.kind == PortRequest::Kind::Parport)
                device = chosen.device;
            else if (chosen.kind == PortRequest::Kind::HidNode)
                board = chosen.device;
            else if (chosen.kind == PortRequest::Kind::Gpio)
                chip = chosen.device;
            break;
        }
        case PortRequest::Kind::Simulated:
            break;
        case PortRequest::Kind::Parport:
            device = root + request.device;
            CheckPpdevNode(devices.system ? *devices.system : SystemDevice(), device);
            break;
        case PortRequest::Kind::HidNode:
            board = root + request.device;
            break;
        case PortRequest::Kind::UsbRelay:
            board = FindRelayBoard(request.serial, devices).device;
            break;
        case PortRequest::Kind::Ftdi:
            return std::make_unique<FtdiPort>(FindFtdiBoard(request.serial, devices), devices);
        case PortRequest::Kind::FtdiList:
            throw RuntimeError(ErrorCode::DeviceUnavailable,
                               "\"ftdi:list\" names no board to drive; the connected FTDI "
                               "devices are: " +
                                   FtdiDeviceLines(ListFtdiDevices(devices)));
        case PortRequest::Kind::Gpio:
            chip = FindGpioChip(request.device, devices);
            lines = request.lines;
            break;
    }
    if (!chip.empty())
        return std::make_unique<GpioPort>(chip, lines, devices);
    if (!board.empty())
        return std::make_unique<HidRelayPort>(board, devices);
    if (device.empty())
        return std::make_unique<SimulatedPort>();
    return std::make_unique<ParportPort>(device, devices);
}

}  // namespace ostrel
