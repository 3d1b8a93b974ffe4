#pragma once
// The fixture the GPIO tests share: a fake root tree (/dev, /sys) whose GPIO
// chip nodes are simulated chips, and a relay board seam with no boards.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "ports/gpio/gpio_chips.h"
#include "tests/support/devices/fake_gpio.h"
#include "tests/support/devices/fake_hidraw.h"
#include "tests/support/devices/machine.h"
#include "tests/support/temp_tree.h"

namespace ostrel::testing {

class GpioTest : public ::testing::Test {
protected:
    // /dev/gpiochipN under the tree's root.
    std::string ChipPath(int n) const { return tree.Path("dev/gpiochip" + std::to_string(n)); }

    // /dev/gpiochipN, readable and writable by its owner only, with `chip`
    // behind it (device number 254:N, a GPIO chip in sysfs).
    FakeChip& AddChip(int n, FakeChip chip = {}) {
        tree.File("dev/gpiochip" + std::to_string(n), "", 0600);
        chip.minor = static_cast<unsigned>(n);
        AddCharDeviceEntry(tree.root(), chip.major, chip.minor, "gpio");
        return gpio.Add(ChipPath(n), std::move(chip));
    }

    // The chip's folder in sysfs, inside the folder of the device it belongs
    // to, whose uevent is `uevent` ("DRIVER=cp2112\nHID_ID=...").
    void AddSysfsParent(int n, const std::string& device, const std::string& uevent) {
        const std::string name = "gpiochip" + std::to_string(n);
        tree.File("sys/devices/" + device + "/uevent", uevent);
        std::filesystem::create_directories(tree.Path("sys/devices/" + device + "/" + name));
        std::filesystem::create_directories(tree.Path("sys/bus/gpio/devices"));
        std::filesystem::create_directory_symlink("../../../devices/" + device + "/" + name,
                                                  tree.Path("sys/bus/gpio/devices/" + name));
    }

    // What the backend is given to reach the simulated chips.
    DeviceOptions Options() { return {&gpio, tree.root()}; }

    testing::TempTree tree;
    FakeGpio gpio;
    FakeHidraw hid;  // no relay boards
    // The one system of the machine: relay boards' nodes first, then the chips.
    FakeMachine machine{&hid, &gpio};
    DeviceOptions MachineOptions() { return {&machine, tree.root()}; }
};

}  // namespace ostrel::testing
