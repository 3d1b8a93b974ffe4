#include "engine/port_request.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <utility>

#include "engine/port_choice.h"
#include "engine/ppdev_port.h"
#include "engine/simulated_port.h"
#include "settings/runtime_error.h"

namespace ostrel {

namespace {

constexpr std::string_view kSimulated = "simulated";
constexpr std::string_view kParportPrefix = "/dev/parport";
// The character major of ppdev's nodes (PP_MAJOR in <linux/major.h>).
constexpr unsigned kPpdevMajor = 99;

constexpr std::string_view kAcceptedForms =
    "give nothing for the automatic choice, \"simulated\", or a parallel port device such as "
    "\"/dev/parport0\"";

bool AllDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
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
        return {PortRequest{PortRequest::Kind::Simulated, {}}, {}};
    if (text.starts_with(kParportPrefix) && AllDigits(text.substr(kParportPrefix.size())))
        return {PortRequest{PortRequest::Kind::Parport, std::string(text)}, {}};
    return {std::nullopt, "unknown port " + Quoted(text) + ": " + std::string(kAcceptedForms)};
}

std::string PortRequestText(const PortRequest& request) {
    switch (request.kind) {
        case PortRequest::Kind::Automatic:
            return {};
        case PortRequest::Kind::Simulated:
            return std::string(kSimulated);
        case PortRequest::Kind::Parport:
            return request.device;
    }
    return {};
}

OpenedPort OpenRequestedPort(const PortRequest& request, std::int32_t address,
                             const std::string& root) {
    std::string device;
    switch (request.kind) {
        case PortRequest::Kind::Automatic:
            device = ChooseParportDevice(address, root);
            break;
        case PortRequest::Kind::Simulated:
            break;
        case PortRequest::Kind::Parport:
            device = root + request.device;
            CheckPpdevNode(device);
            break;
    }
    if (device.empty())
        return {std::make_unique<SimulatedPort>(), "simulated port " + std::to_string(address)};
    ParportOptions options;
    options.root = root;
    return {std::make_unique<ParportPort>(device, std::move(options)), device};
}

}  // namespace ostrel
