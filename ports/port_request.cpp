#include "ports/port_request.h"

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
#include "ports/numbered_name.h"
#include "ports/parallel/ppdev_port.h"
#include "ports/port_choice.h"
#include "ports/simulated/simulated_port.h"
#include "ports/usbrelay/hid_boards.h"
#include "ports/usbrelay/hid_relay_port.h"
#include "settings/settings_record.h"

namespace ostrel {

namespace {

constexpr std::string_view kSimulated = "simulated";
constexpr std::string_view kParportPrefix = "/dev/parport";
constexpr std::string_view kHidrawPrefix = "/dev/hidraw";
constexpr std::string_view kUsbRelayPrefix = "usbrelay:";
constexpr std::string_view kFtdiPrefix = "ftdi:";
constexpr std::string_view kFtdiList = "list";
constexpr std::string_view kGpioPrefix = "gpio:";
constexpr std::size_t kMaxLines = 8;
// What the kernel keeps of a line's name (GPIO_MAX_NAME_SIZE less the NUL).
constexpr std::size_t kMaxLineName = 31;
constexpr std::size_t kSerialLength = 5;  // the boards' serials have five characters
// The character major of ppdev's nodes (PP_MAJOR in <linux/major.h>).
constexpr unsigned kPpdevMajor = 99;

constexpr std::string_view kAcceptedForms =
    "give nothing for the automatic choice, \"simulated\", a parallel port device such as "
    "\"/dev/parport0\", a USB relay board's node such as \"/dev/hidraw0\", \"usbrelay:\" "
    "and the board's serial, \"ftdi:\" and an FTDI board's USB serial number, \"ftdi:list\", "
    "or \"gpio:\" and a GPIO chip (\"gpio:gpiochip0\", its label, or "
    "\"gpio:gpiochip0:17,18,GPIO27\" for the listed lines)";

// An FTDI chip's USB serial number ("A50285BI"), as the user may type it
// and a udev rule may quote it: no glob or quoting characters.
constexpr std::size_t kFtdiSerialLength = 64;
bool IsFtdiSerial(std::string_view text) {
    if (text.empty() || text.size() > kFtdiSerialLength)
        return false;
    for (const char c : text) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum && c != '-' && c != '_' && c != '.' && c != '+')
            return false;
    }
    return true;
}

// What a board may give as its serial (see SerialOf).
bool IsSerial(std::string_view text) {
    if (text.empty() || text.size() > kSerialLength)
        return false;
    for (const char c : text) {
        if (c <= 0x20 || c >= 0x7f)
            return false;
    }
    return true;
}

// A requested ppdev device must be one, so that a mistyped path is named at
// once instead of failing later in an ioctl with a less helpful message.
void CheckPpdevNode(const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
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

// "CHIP" or "CHIP:L0,L1,...": the chip is everything before the last colon
// when a line list follows it, so a label with a colon needs the list.
ParsedPortRequest ParseGpioRequest(std::string_view text, std::string_view whole) {
    PortRequest request{PortRequest::Kind::Gpio, std::string(text), {}, {}};
    const auto colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        request.device = std::string(text.substr(0, colon));
        std::string_view list = text.substr(colon + 1);
        for (;;) {
            const auto comma = list.find(',');
            request.lines.emplace_back(list.substr(0, comma));
            if (comma == std::string_view::npos)
                break;
            list = list.substr(comma + 1);
        }
    }
    const auto refuse = [&](const std::string& why) {
        return ParsedPortRequest{std::nullopt, "bad GPIO port " + Quoted(whole) + ": " + why +
                                                   "; give \"gpio:CHIP\" or "
                                                   "\"gpio:CHIP:L0,L1,...\" with one to eight "
                                                   "line offsets or names"};
    };
    if (request.device.empty())
        return refuse("no chip");
    if (request.lines.size() > kMaxLines)
        return refuse(std::to_string(request.lines.size()) + " lines");
    for (std::size_t i = 0; i < request.lines.size(); ++i) {
        const std::string& line = request.lines[i];
        if (line.empty())
            return refuse("an empty line");
        if (line.size() > kMaxLineName)
            return refuse("line name " + Quoted(line) + " is longer than a line name can be");
        for (std::size_t j = 0; j < i; ++j) {
            if (request.lines[j] == line)
                return refuse("line " + Quoted(line) + " is given twice");
        }
    }
    return {std::move(request), {}};
}

}  // namespace

ParsedPortRequest ParsePortRequest(std::string_view text) {
    if (text.empty())
        return {PortRequest{}, {}};
    if (text == kSimulated)
        return {PortRequest{PortRequest::Kind::Simulated, {}, {}}, {}};
    if (NumberAfterPrefix(text, kParportPrefix))
        return {PortRequest{PortRequest::Kind::Parport, std::string(text), {}}, {}};
    if (NumberAfterPrefix(text, kHidrawPrefix))
        return {PortRequest{PortRequest::Kind::HidNode, std::string(text), {}}, {}};
    if (text.starts_with(kUsbRelayPrefix) && IsSerial(text.substr(kUsbRelayPrefix.size()))) {
        return {
            PortRequest{
                PortRequest::Kind::UsbRelay, {}, std::string(text.substr(kUsbRelayPrefix.size()))},
            {}};
    }
    if (text.starts_with(kGpioPrefix))
        return ParseGpioRequest(text.substr(kGpioPrefix.size()), text);
    if (text.starts_with(kFtdiPrefix)) {
        const std::string_view serial = text.substr(kFtdiPrefix.size());
        if (serial == kFtdiList)
            return {PortRequest{PortRequest::Kind::FtdiList, {}, {}}, {}};
        if (IsFtdiSerial(serial))
            return {PortRequest{PortRequest::Kind::Ftdi, {}, std::string(serial)}, {}};
    }
    return {std::nullopt, "unknown port " + Quoted(text) + ": " + std::string(kAcceptedForms)};
}

std::string PortRequestText(const PortRequest& request) {
    switch (request.kind) {
        case PortRequest::Kind::Automatic:
            return {};
        case PortRequest::Kind::Simulated:
            return std::string(kSimulated);
        case PortRequest::Kind::Parport:
        case PortRequest::Kind::HidNode:
            return request.device;
        case PortRequest::Kind::UsbRelay:
            return std::string(kUsbRelayPrefix) + request.serial;
        case PortRequest::Kind::Ftdi:
            return std::string(kFtdiPrefix) + request.serial;
        case PortRequest::Kind::FtdiList:
            return std::string(kFtdiPrefix) + std::string(kFtdiList);
        case PortRequest::Kind::Gpio: {
            std::string text = std::string(kGpioPrefix) + request.device;
            for (std::size_t i = 0; i < request.lines.size(); ++i)
                text += (i ? "," : ":") + request.lines[i];
            return text;
        }
    }
    return {};
}

namespace {

// Which of `count` devices in order serves `address`: the first 888, the
// second 632; `count` when none does.
std::size_t IndexFor(std::int32_t address, std::size_t count) {
    return address == kFirstPortAddress ? 0 : address == kSecondPortAddress ? 1 : count;
}

}  // namespace

PortRequest AutomaticRequest(std::int32_t address, const std::string& root, HidSystem* hid,
                             GpioSystem* gpio) {
    const std::vector<ParportInfo> ports = ListParports(root);
    if (!ports.empty()) {
        const std::string device = ChooseParportDevice(address, ports);
        if (device.empty())
            return {PortRequest::Kind::Simulated, {}, {}};
        return {PortRequest::Kind::Parport, device, {}};
    }
    const std::vector<RelayBoard> boards = ListRelayBoards(HidOptions{hid, root});
    if (const std::size_t index = IndexFor(address, boards.size()); index < boards.size())
        return {PortRequest::Kind::HidNode, boards[index].device, {}};
    if (boards.empty()) {
        const std::vector<GpioChip> bridges = ListGpioBridges(GpioOptions{gpio, root});
        if (const std::size_t bridge = IndexFor(address, bridges.size()); bridge < bridges.size())
            return {PortRequest::Kind::Gpio, bridges[bridge].device, {}};
    }
    return {PortRequest::Kind::Simulated, {}, {}};
}

std::unique_ptr<Port> OpenRequestedPort(const PortRequest& request, std::int32_t address,
                                        const std::string& root, HidSystem* hid, GpioSystem* gpio) {
    const HidOptions hidOptions{hid, root};
    const GpioOptions gpioOptions{gpio, root};
    std::string device;
    std::string board;  // a relay board's hidraw node
    std::string chip;   // a GPIO chip's node
    std::vector<std::string> lines;
    switch (request.kind) {
        case PortRequest::Kind::Automatic: {
            // The chosen device already carries the root.
            const PortRequest chosen = AutomaticRequest(address, root, hid, gpio);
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
            CheckPpdevNode(device);
            break;
        case PortRequest::Kind::HidNode:
            board = root + request.device;
            break;
        case PortRequest::Kind::UsbRelay:
            board = FindRelayBoard(request.serial, hidOptions).device;
            break;
        case PortRequest::Kind::Ftdi:
            return std::make_unique<FtdiPort>(FindFtdiBoard(request.serial, hidOptions),
                                              hidOptions);
        case PortRequest::Kind::FtdiList:
            throw RuntimeError(ErrorCode::DeviceUnavailable,
                               "\"ftdi:list\" names no board to drive; the connected FTDI "
                               "devices are: " +
                                   FtdiDeviceLines(ListFtdiDevices(hidOptions)));
        case PortRequest::Kind::Gpio:
            chip = FindGpioChip(request.device, gpioOptions);
            lines = request.lines;
            break;
    }
    if (!chip.empty())
        return std::make_unique<GpioPort>(chip, lines, gpioOptions);
    if (!board.empty())
        return std::make_unique<HidRelayPort>(board, hidOptions);
    if (device.empty())
        return std::make_unique<SimulatedPort>();
    ParportOptions options;
    options.root = root;
    return std::make_unique<ParportPort>(device, std::move(options));
}

}  // namespace ostrel
