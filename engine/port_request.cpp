#include "engine/port_request.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "base/runtime_error.h"
#include "engine/hid_boards.h"
#include "engine/hid_relay_port.h"
#include "engine/numbered_name.h"
#include "engine/port_choice.h"
#include "engine/ppdev_port.h"
#include "engine/simulated_port.h"
#include "settings/settings_record.h"

namespace ostrel {

namespace {

constexpr std::string_view kSimulated = "simulated";
constexpr std::string_view kParportPrefix = "/dev/parport";
constexpr std::string_view kHidrawPrefix = "/dev/hidraw";
constexpr std::string_view kUsbRelayPrefix = "usbrelay:";
constexpr std::size_t kSerialLength = 5;  // the boards' serials have five characters
// The character major of ppdev's nodes (PP_MAJOR in <linux/major.h>).
constexpr unsigned kPpdevMajor = 99;

constexpr std::string_view kAcceptedForms =
    "give nothing for the automatic choice, \"simulated\", a parallel port device such as "
    "\"/dev/parport0\", a USB relay board's node such as \"/dev/hidraw0\", or \"usbrelay:\" "
    "and the board's serial";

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
    }
    return {};
}

std::unique_ptr<Port> OpenRequestedPort(const PortRequest& request, std::int32_t address,
                                        const std::string& root, HidSystem* hid) {
    const HidOptions hidOptions{hid, root};
    std::string device;
    std::string board;  // a relay board's hidraw node
    switch (request.kind) {
        case PortRequest::Kind::Automatic: {
            const std::vector<ParportInfo> ports = ListParports(root);
            device = ChooseParportDevice(address, ports);
            if (ports.empty()) {
                const std::vector<RelayBoard> boards = ListRelayBoards(hidOptions);
                const std::size_t index = address == kFirstPortAddress    ? 0
                                          : address == kSecondPortAddress ? 1
                                                                          : boards.size();
                if (index < boards.size())
                    board = boards[index].device;
            }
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
    }
    if (!board.empty())
        return std::make_unique<HidRelayPort>(board, hidOptions);
    if (device.empty())
        return std::make_unique<SimulatedPort>();
    ParportOptions options;
    options.root = root;
    return std::make_unique<ParportPort>(device, std::move(options));
}

}  // namespace ostrel
