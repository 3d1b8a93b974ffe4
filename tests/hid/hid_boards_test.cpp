#include "engine/hid_boards.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/runtime_error.h"
#include "tests/hid/hidraw_test.h"

namespace ostrel {
namespace {

using test::FakeDevice;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

MATCHER_P3(IsBoard, device, relayCount, serial, "") {
    return arg.device == device && arg.relayCount == relayCount && arg.serial == serial;
}

class RelayBoardsTest : public test::HidrawTest {
protected:
    // /dev/hidrawN with its device, and the HID device's uevent in sysfs.
    FakeDevice& Node(int n, FakeDevice device) {
        char id[64];
        std::snprintf(id, sizeof id, "HID_ID=%04X:%08X:%08X\n", device.bus, device.vendor,
                      device.product);
        tree.File("sys/class/hidraw/hidraw" + std::to_string(n) + "/device/uevent",
                  "DRIVER=hid-generic\n" + std::string(id) + "HID_NAME=" + device.name + "\n");
        return AddNode(n, std::move(device));
    }
    std::string Path(int n) const { return NodePath(n); }
};

TEST_F(RelayBoardsTest, FindsBoardsByTheirNodesAndOrdersThemBySerial) {
    Node(0, {.vendor = 0x046d, .product = 0xc52b, .name = "Logitech USB Receiver"});
    FakeDevice& eight =
        Node(1, {.name = "www.dcttech.com USBRelay8", .serial = "ZZZ01", .relays = 0x05});
    Node(2, {.bus = 0x18, .name = "USBRelay2", .serial = "AAA02"});  // behind I2C, not USB
    Node(3, {.name = "obdev.at LEDControl"});
    Node(10, {.name = "USBRelay4", .serial = "MMM10"});
    tree.File("dev/hidraw", "").File("dev/hidrawx", "");  // not nodes
    EXPECT_THAT(ListRelayBoards(Options()),
                ElementsAre(IsBoard(Path(2), 2, "AAA02"), IsBoard(Path(10), 4, "MMM10"),
                            IsBoard(Path(1), 8, "ZZZ01")));
    // Asking switches nothing and leaves no node open.
    EXPECT_THAT(eight.calls, ElementsAre("open O_RDWR|O_CLOEXEC|O_NONBLOCK", "get", "close"));
    EXPECT_EQ(eight.relays, 0x05);
    EXPECT_EQ(hid.openDescriptors(), 0);
}

TEST_F(RelayBoardsTest, ANodeTheUserMayNotOpenIsIdentifiedFromSysfs) {
    Node(0, {.name = "USBRelay2", .serial = "BBB00"});
    Node(1, {.name = "www.dcttech.com USBRelay8", .openError = EACCES});
    Node(2, {.vendor = 0x046d, .product = 0xc52b, .name = "Keyboard", .openError = EACCES});
    Node(3, {.name = "USBRelay4", .serial = "AAA03", .getLength = 3});  // will not tell
    // A refused node without a uevent is left out.
    hid.Add(tree.Path("dev/hidraw4"), {.name = "USBRelay2", .openError = EACCES});
    tree.File("dev/hidraw4", "");
    EXPECT_THAT(ListRelayBoards(Options()),
                ElementsAre(IsBoard(Path(1), 8, ""), IsBoard(Path(3), 4, ""),
                            IsBoard(Path(0), 2, "BBB00")));
}

TEST_F(RelayBoardsTest, NoDevDirectoryMeansNoBoards) {
    EXPECT_TRUE(ListRelayBoards({&hid, tree.Path("nowhere")}).empty());
}

TEST_F(RelayBoardsTest, FindsABoardBySerial) {
    Node(0, {.name = "USBRelay2", .serial = "QAAMZ"});
    Node(1, {.name = "USBRelay8", .serial = "HURTM"});
    EXPECT_THAT(FindRelayBoard("HURTM", Options()), IsBoard(Path(1), 8, "HURTM"));
    try {
        FindRelayBoard("NOPE1", Options());
        FAIL() << "no board has serial NOPE1";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.code(), ErrorCode::DeviceUnavailable);
        EXPECT_THAT(error.detail(), HasSubstr("\"NOPE1\""));
        EXPECT_THAT(error.detail(), HasSubstr("HURTM on " + Path(1)));
        EXPECT_THAT(error.detail(), HasSubstr("QAAMZ on " + Path(0)));
    }
}

TEST_F(RelayBoardsTest, ABoardSoughtBySerialBehindARefusedNodeReportsThePermission) {
    Node(0, {.name = "USBRelay2", .serial = "QAAMZ", .openError = EACCES});
    try {
        FindRelayBoard("QAAMZ", Options());
        FAIL() << "the node cannot be opened";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.code(), ErrorCode::PermissionDenied);
        EXPECT_THAT(error.detail(), HasSubstr("70-ostrel-usbrelay.rules"));
    }
}

TEST_F(RelayBoardsTest, NoBoardAtAllIsSaid) {
    Node(0, {.vendor = 0x046d, .product = 0xc52b, .name = "Keyboard"});
    try {
        FindRelayBoard("QAAMZ", Options());
        FAIL() << "there is no board";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.code(), ErrorCode::DeviceUnavailable);
        EXPECT_THAT(error.detail(), HasSubstr("no relay board is connected"));
    }
}

}  // namespace
}  // namespace ostrel
