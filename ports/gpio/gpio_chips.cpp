#include "ports/gpio/gpio_chips.h"

#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/file_descriptor.h"
#include "base/io.h"
#include "base/runtime_error.h"
#include "ports/device_access.h"
#include "ports/numbered_name.h"

namespace ostrel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kChipPrefix = "gpiochip";
constexpr std::string_view kDevPrefix = "/dev/";
constexpr std::string_view kBridgeLabel = "cp2112_gpio";
constexpr std::string_view kBridgeDriver = "cp2112";
constexpr unsigned kBridgeVendor = 0x10c4;
constexpr unsigned kBridgeProduct = 0xea90;
constexpr unsigned kPortLines = 8;
constexpr std::string_view kGpioSubsystem = "gpio";

// N of a "gpiochipN" name, or -1.
int ChipNumber(std::string_view name) {
    return NumberAfterPrefix(name, kChipPrefix).value_or(-1);
}

// A NUL-padded name field of the uAPI, as text.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, ::strnlen(field, N));
}

GpioChip Describe(DeviceSystem& system, const std::string& root, const std::string& name) {
    GpioChip chip;
    chip.name = name;
    chip.device = root + "/dev/" + name;
    const bool bridgeInSysfs = IsBridgeInSysfs(root, name);
    int opened = -1;
    try {
        opened = OpenGpioChip(system, root, chip.device);
    } catch (const RuntimeError& error) {
        chip.problem = error.detail();
        return chip;
    }
    const FileDescriptor fd(opened, [&system](int open) { return system.Close(open); });
    if (!fd.valid()) {
        const int err = errno;
        chip.bridge = bridgeInSysfs;
        chip.problem = err == EACCES || err == EPERM || err == EROFS
                           ? GpioPermissionDetail(chip.device, chip.bridge)
                           : "Cannot open " + chip.device + ": " + std::strerror(err);
        return chip;
    }
    if (const int err = ReadChipInfo(system, fd.get(), chip.label, chip.lineCount); err != 0) {
        chip.problem = chip.device + " is not a GPIO chip: " + std::strerror(err);
        return chip;
    }
    chip.bridge = bridgeInSysfs || chip.label == kBridgeLabel;
    for (unsigned offset = 0; offset < chip.lineCount; ++offset) {
        GpioLine line;
        if (ReadLineInfo(system, fd.get(), offset, line) == 0)
            chip.lines.push_back(std::move(line));
    }
    return chip;
}

std::string ChipList(const std::vector<GpioChip>& chips) {
    std::string list;
    for (const GpioChip& chip : chips) {
        list += list.empty() ? "" : ", ";
        list += chip.name + (chip.label.empty() ? " (cannot be opened)"
                                                : " " + Quoted(chip.label) + " with " +
                                                      std::to_string(chip.lineCount) + " lines");
    }
    return list;
}

}  // namespace

int OpenGpioChip(DeviceSystem& system, const std::string& root, const std::string& device) {
    struct stat node {};
    if (RetryOnInterrupt([&] { return system.Stat(device.c_str(), &node); }) != 0)
        return -1;
    std::string kind = "not a character device";
    if (S_ISCHR(node.st_mode)) {
        const std::string entry = root + "/sys/dev/char/" + std::to_string(major(node.st_rdev)) +
                                  ":" + std::to_string(minor(node.st_rdev)) + "/subsystem";
        std::error_code ec;
        const std::string subsystem = fs::read_symlink(entry, ec).filename().string();
        if (!ec && subsystem == kGpioSubsystem)
            return RetryOnInterrupt([&] {
                return system.Open(device.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            });
        kind = ec ? "a character device the kernel names no subsystem for"
                  : "a " + Quoted(subsystem) + " device";
    }
    throw RuntimeError(ErrorCode::DeviceUnavailable,
                       device + " is not a GPIO chip (it is " + kind +
                           "), so it was not opened: ask for a /dev/gpiochipN.");
}

int ReadChipInfo(DeviceSystem& system, int fd, std::string& label, unsigned& lineCount) {
    gpiochip_info info{};
    if (RetryOnInterrupt([&] { return system.Ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info); }) < 0)
        return errno;
    label = FieldText(info.label);
    lineCount = info.lines;
    return 0;
}

int ReadLineInfo(DeviceSystem& system, int fd, unsigned offset, GpioLine& line) {
    gpio_v2_line_info info{};  // the kernel wants the padding zero
    info.offset = offset;
    if (RetryOnInterrupt([&] { return system.Ioctl(fd, GPIO_V2_GET_LINEINFO_IOCTL, &info); }) < 0)
        return errno;
    line.offset = offset;
    line.name = FieldText(info.name);
    line.consumer = FieldText(info.consumer);
    line.used = (info.flags & GPIO_V2_LINE_FLAG_USED) != 0;
    line.output = (info.flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0;
    return 0;
}

bool IsBridgeInSysfs(const std::string& root, const std::string& name) {
    // The chip's folder sits in the folder of the device it belongs to; for a
    // CP2112 that is the HID device, whatever carries it (USB, or uhid).
    std::error_code ec;
    const fs::path chip = fs::canonical(root + "/sys/bus/gpio/devices/" + name, ec);
    if (ec)
        return false;
    std::ifstream in(chip.parent_path() / "uevent");
    for (std::string line; std::getline(in, line);) {
        if (line == "DRIVER=" + std::string(kBridgeDriver))
            return true;
        unsigned bus = 0, vendor = 0, product = 0;
        if (line.starts_with("HID_ID=") &&
            std::sscanf(line.c_str() + 7, "%x:%x:%x", &bus, &vendor, &product) == 3 &&
            vendor == kBridgeVendor && product == kBridgeProduct)
            return true;
    }
    return false;
}

std::string GpioPermissionDetail(const std::string& device, bool bridge) {
    const std::string grant =
        bridge ? "The udev rule " + std::string(kGpioRuleName) +
                     " that comes with Ostrel gives the user logged in at the machine access to "
                     "the GPIO chip of a CP2112 USB bridge (TAG+=\"uaccess\"): install it in "
                     "/etc/udev/rules.d (packages install it in /usr/lib/udev/rules.d), run `sudo "
                     "udevadm control --reload`, then unplug the bridge and plug it in again."
               : "Ostrel drives a chip like this one only for a user the system gives it to: ask "
                 "the administrator for a udev rule that grants you (or a group of yours) "
                 "access to it.";
    const RefusedOpen refused = DescribeRefusedOpen(device);
    if (refused.group.empty())
        return refused.refused + " " + grant;
    return refused.refused + " To use it, " + JoinGroupAdvice(refused.group) +
           (bridge ? " Or: " + grant : std::string());
}

std::vector<GpioChip> ListGpioChips(const DeviceOptions& options) {
    DeviceSystem& system = options.system ? *options.system : SystemDevice();
    std::vector<GpioChip> chips;
    for (const auto& [number, name] : NumberedEntries(options.root + "/dev", kChipPrefix))
        chips.push_back(Describe(system, options.root, name));
    return chips;
}

std::vector<GpioChip> ListGpioBridges(const DeviceOptions& options) {
    std::vector<GpioChip> bridges;
    for (GpioChip& chip : ListGpioChips(options)) {
        // A bridge that cannot be opened tells no line count; the CP2112 has eight.
        if (chip.bridge && (chip.label.empty() || chip.lineCount >= kPortLines))
            bridges.push_back(std::move(chip));
    }
    return bridges;
}

std::string FindGpioChip(const std::string& chip, const DeviceOptions& options) {
    if (chip.starts_with(kDevPrefix))
        return options.root + chip;
    if (ChipNumber(chip) >= 0)
        return options.root + std::string(kDevPrefix) + chip;
    const std::vector<GpioChip> chips = ListGpioChips(options);
    std::vector<const GpioChip*> labelled;
    for (const GpioChip& candidate : chips) {
        if (candidate.label == chip)
            labelled.push_back(&candidate);
    }
    if (labelled.size() == 1)
        return labelled.front()->device;
    if (labelled.size() > 1) {
        std::string names;
        for (const GpioChip* candidate : labelled)
            names += (names.empty() ? "" : ", ") + candidate->name;
        throw RuntimeError(
            ErrorCode::DeviceUnavailable,
            "Several GPIO chips are labelled " + Quoted(chip) + " (" + names +
                "): ask for one by its name, as in --port gpio:" + labelled.front()->name + ".");
    }
    throw RuntimeError(ErrorCode::DeviceUnavailable,
                       "No GPIO chip is labelled " + Quoted(chip) +
                           (chips.empty() ? std::string(": the machine has no GPIO chip.")
                                          : " (the machine has " + ChipList(chips) + ")."));
}

}  // namespace ostrel
