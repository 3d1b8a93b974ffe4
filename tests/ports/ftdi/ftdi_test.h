#pragma once
// The fixture of the FTDI board tests: a fake tree with the boards' sysfs
// entries (/sys/bus/usb/devices/...) and usbfs nodes, and the simulated
// usbfs calls behind those nodes.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ports/device_system.h"
#include "tests/support/devices/fake_usbfs.h"
#include "tests/support/temp_tree.h"

namespace ostrel::testing {

// What sysfs shows of one USB device.
struct SysfsBoard {
    std::string sysName = "1-1";
    int bus = 1;
    int device = 5;
    std::string product = "6001";
    std::string serial = "A50285BI";
    std::string description = "FT245R USB FIFO";
    std::string driver = "ftdi_sio";  // of interface 0; "" for none
    std::string tty = "ttyUSB0";      // under interface 0; "" for none
    std::string vendor = "0403";
};

class FtdiTest : public ::testing::Test {
protected:
    DeviceOptions Options() { return {&usb, tree.root()}; }

    // Adds the device to sysfs and, with its node, to the simulated usbfs.
    FakeChip& Board(const SysfsBoard& board = {}, FakeChip chip = {}) {
        const std::string dir = "sys/bus/usb/devices/" + board.sysName + "/";
        tree.File(dir + "idVendor", board.vendor + "\n")
            .File(dir + "idProduct", board.product + "\n")
            .File(dir + "busnum", std::to_string(board.bus) + "\n")
            .File(dir + "devnum", std::to_string(board.device) + "\n")
            .File(dir + "bConfigurationValue", "1\n")
            .File(dir + "manufacturer", "FTDI\n");
        if (!board.serial.empty())
            tree.File(dir + "serial", board.serial + "\n");
        if (!board.description.empty())
            tree.File(dir + "product", board.description + "\n");
        const std::string interface = dir + board.sysName + ":1.0/";
        tree.File(interface + "bInterfaceNumber", "00\n");
        if (!board.driver.empty()) {
            std::filesystem::create_symlink("../../../../../bus/usb/drivers/" + board.driver,
                                            tree.Path(interface + "driver"));
        }
        if (!board.tty.empty())
            tree.File(interface + board.tty + "/dev", "188:0\n");
        // sysfs lists the interface beside its device, too.
        tree.File("sys/bus/usb/devices/" + board.sysName + ":1.0/bInterfaceNumber", "00\n");
        const std::string node = Node(board.bus, board.device);
        tree.File(node.substr(tree.root().size() + 1), "", 0600);
        chip.driver = board.driver;
        return usb.Add(node, std::move(chip));
    }

    std::string Node(int bus, int device) const {
        char node[32];
        std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, device);
        return tree.root() + node;
    }

    testing::TempTree tree;
    FakeUsbfs usb;
};

}  // namespace ostrel::testing
