#pragma once
// The fixture the relay board tests share: a fake root tree (/dev, /sys,
// /proc) whose hidraw nodes are simulated devices.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "ports/usbrelay/hid_protocol.h"
#include "tests/support/devices/fake_hidraw.h"
#include "tests/support/temp_tree.h"

namespace ostrel::testing {

class HidrawTest : public ::testing::Test {
protected:
    // /dev/hidrawN under the tree's root.
    std::string NodePath(int n) const { return tree.Path("dev/hidraw" + std::to_string(n)); }

    // /dev/hidrawN, readable and writable by its owner only, with `device`
    // behind it, and the HID device's uevent in sysfs, as the kernel lists it.
    FakeDevice& AddNode(int n, FakeDevice device) {
        char id[64];
        std::snprintf(id, sizeof id, "HID_ID=%04X:%08X:%08X\n", device.bus, device.vendor,
                      device.product);
        tree.File("sys/class/hidraw/hidraw" + std::to_string(n) + "/device/uevent",
                  "DRIVER=hid-generic\n" + std::string(id) + "HID_NAME=" + device.name + "\n");
        return AddUnlistedNode(n, std::move(device));
    }
    // The same without the uevent.
    FakeDevice& AddUnlistedNode(int n, FakeDevice device) {
        tree.File("dev/hidraw" + std::to_string(n), "", 0600);
        return hid.Add(NodePath(n), std::move(device));
    }

    // What the backend is given to reach the simulated nodes.
    DeviceOptions Options() { return {&hid, tree.root()}; }

    testing::TempTree tree;
    FakeHidraw hid;
};

}  // namespace ostrel::testing
