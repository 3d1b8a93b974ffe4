#include "ports/usbrelay/hid_protocol.h"

#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace ostrel {

namespace {
constexpr std::string_view kProductPrefix = "USBRelay";
}  // namespace

int RelayCount(const HidIdentity& identity) {
    if (identity.vendor != kRelayVendor || identity.product != kRelayProduct)
        return 0;
    // The name is "maker product"; the product is the last word.
    const std::string_view name = identity.name;
    const auto start = name.rfind(' ');
    const std::string_view product =
        start == std::string_view::npos ? name : name.substr(start + 1);
    if (product.size() != kProductPrefix.size() + 1 || !product.starts_with(kProductPrefix))
        return 0;
    const char digit = product.back();
    return digit >= '1' && digit <= '8' ? digit - '0' : 0;
}

std::string IdentityText(const HidIdentity& identity) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04X:%04X", identity.vendor, identity.product);
    return std::string(ids) + " \"" + identity.name + "\"";
}

FeatureReport CommandReport(RelayCommand command, int relay) {
    FeatureReport report{};
    report[1] = static_cast<std::uint8_t>(command);
    if (command == RelayCommand::On || command == RelayCommand::Off)
        report[2] = static_cast<std::uint8_t>(relay);
    return report;
}

std::string SerialOf(const FeatureReport& state) {
    std::string serial;
    for (std::size_t i = 1; i <= 5 && state[i] != 0; ++i)
        serial += state[i] > 0x20 && state[i] < 0x7f ? static_cast<char>(state[i]) : '?';
    return serial;
}

std::uint8_t RelaysOf(const FeatureReport& state, int relayCount) {
    const unsigned mask = relayCount >= 8 ? 0xffu : (1u << relayCount) - 1u;
    return static_cast<std::uint8_t>(state[8] & mask);
}

int ReadIdentity(DeviceSystem& system, int fd, HidIdentity& identity) {
    hidraw_devinfo info{};
    if (system.Ioctl(fd, HIDIOCGRAWINFO, &info) < 0)
        return errno;
    char name[256] = {};
    if (system.Ioctl(fd, HIDIOCGRAWNAME(sizeof name - 1), name) < 0)
        return errno;
    identity.bus = info.bustype;
    identity.vendor = static_cast<std::uint16_t>(info.vendor);
    identity.product = static_cast<std::uint16_t>(info.product);
    identity.name = name;
    return 0;
}

int SendReport(DeviceSystem& system, int fd, const FeatureReport& report) {
    FeatureReport buffer = report;  // the kernel may write into it
    const int sent = system.Ioctl(fd, HIDIOCSFEATURE(buffer.size()), buffer.data());
    if (sent < 0)
        return errno;
    return sent < static_cast<int>(buffer.size()) ? EIO : 0;
}

int ReadReport(DeviceSystem& system, int fd, FeatureReport& report) {
    report = {};  // report number 0: the boards number none
    const int length = system.Ioctl(fd, HIDIOCGFEATURE(report.size()), report.data());
    if (length < 0)
        return errno;
    return length < static_cast<int>(report.size()) ? EIO : 0;
}

}  // namespace ostrel
