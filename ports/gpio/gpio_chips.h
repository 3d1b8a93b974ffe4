#pragma once
// The Linux GPIO chips a port can be made of, found and asked through the
// GPIO character device (/dev/gpiochipN, the kernel's uAPI v2), through the
// backends' one seam (ports/device_system.h).
//
// A USB GPIO bridge (the Silicon Labs CP2112, eight lines) is recognised by
// what its gpiochip says of itself: the label "cp2112_gpio", or the driver
// (cp2112) or HID id (10C4:EA90) of the device the chip belongs to. Only a
// bridge is ever chosen without being asked for; a system-on-chip's own GPIO
// controller serves only when it is named.

#include <string>
#include <vector>

#include "ports/device_system.h"

namespace ostrel {

// One line as the kernel describes it.
struct GpioLine {
    unsigned offset = 0;
    std::string name;      // "GPIO17"; empty when the driver names no lines
    std::string consumer;  // who holds it; empty when nobody does or the holder gave no name
    bool used = false;     // held by a program or a kernel driver
    bool output = false;
};

// One chip of the machine.
struct GpioChip {
    std::string device;  // root + "/dev/gpiochipN"
    std::string name;    // "gpiochipN", the chip's stable id
    std::string label;   // "cp2112_gpio"; empty when the chip could not be opened
    unsigned lineCount = 0;
    bool bridge = false;  // a USB GPIO bridge (CP2112)
    std::string
        problem;  // why it cannot be opened (the advice of a refused open); empty when it can
    std::vector<GpioLine> lines;  // every line, when it could be opened
};

// Opens the GPIO chip at `device` (root-prefixed) read-write for the uAPI
// calls (close-on-exec, no controlling terminal, not blocking), once its node
// is known to be a GPIO chip's character device: its device number's entry in
// sysfs (root + /sys/dev/char/MAJ:MIN/subsystem) names the subsystem "gpio".
// Anything else is never opened, since some devices act on being opened (a
// watchdog arms, a serial line raises its modem lines). Returns the
// descriptor, or -1 with errno set when the node cannot be examined or
// opened. Throws RuntimeError 68 "Device unavailable" for a node that is no
// GPIO chip.
int OpenGpioChip(DeviceSystem& system, const std::string& root, const std::string& device);

// The raw calls on an open chip. Each returns 0, or the errno of the failure.
int ReadChipInfo(DeviceSystem& system, int fd, std::string& label, unsigned& lineCount);
int ReadLineInfo(DeviceSystem& system, int fd, unsigned offset, GpioLine& line);

// The chips of the machine in ascending N, each with its lines, or with the
// problem that keeps it from being opened (for a listing of the ports the
// machine offers). Throws nothing.
std::vector<GpioChip> ListGpioChips(const DeviceOptions& options = {});

// The USB GPIO bridges with at least eight lines, in ascending N: the chips
// the automatic choice takes. A bridge the user may not open is listed too,
// so that opening it reports the permission problem instead of passing it by.
std::vector<GpioChip> ListGpioBridges(const DeviceOptions& options = {});

// The node of the chip `chip` names: "/dev/gpiochipN", "gpiochipN" or the
// chip's label (root-prefixed). Throws RuntimeError 68 "Device unavailable"
// when no chip has that label or several do, naming the chips there are.
std::string FindGpioChip(const std::string& chip, const DeviceOptions& options = {});

// Whether the chip at `device` ("/dev/gpiochipN", root-prefixed) belongs to a
// USB GPIO bridge, going by its device in sysfs (the driver, the HID id), so
// that it can be told without opening the chip.
bool IsBridgeInSysfs(const std::string& root, const std::string& name);

// The detail of a refused open of `device`: its owner, group and mode, and
// what grants access (for a bridge the udev rule that comes with Ostrel,
// otherwise the chip's group or the administrator).
std::string GpioPermissionDetail(const std::string& device, bool bridge);

// The udev rule that gives the user at the machine a USB GPIO bridge's chip.
inline constexpr const char* kGpioRuleName = "70-ostrel-gpio.rules";

}  // namespace ostrel
