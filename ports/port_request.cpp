#include "ports/port_request.h"

#include <utility>
#include <vector>

#include "base/path.h"
#include "base/runtime_error.h"
#include "ports/numbered_name.h"

namespace ostrel {

namespace {

constexpr std::string_view kSimulated = "simulated";
constexpr std::string_view kParportPrefix = "/dev/parport";
constexpr std::string_view kHidrawPrefix = "/dev/hidraw";
constexpr std::string_view kUsbRelayPrefix = "usbrelay:";
constexpr std::string_view kFtdiPrefix = "ftdi:";
constexpr std::string_view kFtdiList = "list";
constexpr std::string_view kGpioPrefix = "gpio:";
constexpr std::string_view kGpioChipPrefix = "gpiochip";
constexpr std::size_t kMaxLines = 8;
// What the kernel keeps of a line's name (GPIO_MAX_NAME_SIZE less the NUL).
constexpr std::size_t kMaxLineName = 31;
constexpr std::size_t kSerialLength = 5;  // the boards' serials have five characters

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

std::string PortId(const PortRequest& request, std::int32_t address) {
    switch (request.kind) {
        case PortRequest::Kind::Parport:
            return BaseNameOf(request.device);
        case PortRequest::Kind::UsbRelay:
            return "usbrelay_" + request.serial;
        case PortRequest::Kind::Gpio:
            // A node is named by its file; a bare name may be a label instead.
            if (request.device.starts_with('/'))
                return BaseNameOf(request.device);
            return NumberAfterPrefix(request.device, kGpioChipPrefix) ? request.device
                                                                      : std::string();
        case PortRequest::Kind::Ftdi:
            return "ftdi_" + request.serial;
        case PortRequest::Kind::Simulated:
            return std::string(kSimulated) + std::to_string(address);
        case PortRequest::Kind::Automatic:
        case PortRequest::Kind::HidNode:
        case PortRequest::Kind::FtdiList:
            break;
    }
    return {};
}

bool IsSimulatedPortId(std::string_view id) noexcept {
    return NumberAfterPrefix(id, kSimulated).has_value();
}

}  // namespace ostrel
