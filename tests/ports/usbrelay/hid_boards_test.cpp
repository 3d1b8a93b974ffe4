#include "ports/usbrelay/hid_boards.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/runtime_error.h"
#include "tests/ports/usbrelay/hidraw_test.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

MATCHER_P3(IsBoard, device, relayCount, serial, "") {
    return arg.device == device && arg.relayCount == relayCount && arg.serial == serial;
}

class RelayBoardsTest : public HidrawTest {
protected:
    std::string Path(int n) const { return NodePath(n); }
};

TEST_F(RelayBoardsTest, FindsBoardsByTheirNodesAndOrdersThemBySerial) {
    AddNode(0, {.vendor = 0x046d, .product = 0xc52b, .name = "Logitech USB Receiver"});
    FakeDevice& eight =
        AddNode(1, {.name = "www.dcttech.com USBRelay8", .serial = "ZZZ01", .relays = 0x05});
    AddNode(2, {.bus = 0x18, .name = "USBRelay2", .serial = "AAA02"});  // behind I2C, not USB
    AddNode(3, {.name = "obdev.at LEDControl"});
    AddNode(10, {.name = "USBRelay4", .serial = "MMM10"});
    tree.File("dev/hidraw", "").File("dev/hidrawx", "");  // not nodes
    EXPECT_THAT(ListRelayBoards(Options()),
                ElementsAre(IsBoard(Path(2), 2, "AAA02"), IsBoard(Path(10), 4, "MMM10"),
                            IsBoard(Path(1), 8, "ZZZ01")));
    // Asking switches nothing and leaves no node open.
    EXPECT_THAT(eight.calls, ElementsAre("open O_RDONLY|O_CLOEXEC|O_NONBLOCK", "get", "close"));
    EXPECT_EQ(eight.relays, 0x05);
    EXPECT_EQ(hid.openDescriptors(), 0);
}

// Nodes that sysfs does not name as a relay board are never opened: a
// security key or a keyboard the seat's user may open is left alone.
TEST_F(RelayBoardsTest, OpensOnlyTheNodesSysfsNamesAsRelayBoards) {
    FakeDevice& key = AddNode(0, {.vendor = 0x1050, .product = 0x0407, .name = "Yubico YubiKey"});
    FakeDevice& led = AddNode(1, {.name = "obdev.at LEDControl"});  // the boards' ids, another name
    FakeDevice& board = AddNode(2, {.name = "USBRelay2", .serial = "QAAMZ"});
    // A node whose HID device sysfs does not describe is not opened either.
    FakeDevice& unlisted = AddUnlistedNode(3, {.name = "USBRelay2", .serial = "QAAMY"});
    EXPECT_THAT(ListRelayBoards(Options()), ElementsAre(IsBoard(Path(2), 2, "QAAMZ")));
    EXPECT_THAT(key.calls, IsEmpty());
    EXPECT_THAT(led.calls, IsEmpty());
    EXPECT_THAT(unlisted.calls, IsEmpty());
    EXPECT_THAT(board.calls, ElementsAre("open O_RDONLY|O_CLOEXEC|O_NONBLOCK", "get", "close"));
}

TEST_F(RelayBoardsTest, ANodeTheUserMayNotOpenIsIdentifiedFromSysfs) {
    AddNode(0, {.name = "USBRelay2", .serial = "BBB00"});
    AddNode(1, {.name = "www.dcttech.com USBRelay8", .openError = EACCES});
    AddNode(2, {.vendor = 0x046d, .product = 0xc52b, .name = "Keyboard", .openError = EACCES});
    AddNode(3, {.name = "USBRelay4", .serial = "AAA03", .getLength = 3});  // will not tell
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
    AddNode(0, {.name = "USBRelay2", .serial = "QAAMZ"});
    AddNode(1, {.name = "USBRelay8", .serial = "HURTM"});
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
    AddNode(0, {.name = "USBRelay2", .serial = "QAAMZ", .openError = EACCES});
    try {
        FindRelayBoard("QAAMZ", Options());
        FAIL() << "the node cannot be opened";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.code(), ErrorCode::PermissionDenied);
        EXPECT_THAT(error.detail(), HasSubstr("70-ostrel-usbrelay.rules"));
    }
}

TEST_F(RelayBoardsTest, NoBoardAtAllIsSaid) {
    AddNode(0, {.vendor = 0x046d, .product = 0xc52b, .name = "Keyboard"});
    try {
        FindRelayBoard("QAAMZ", Options());
        FAIL() << "there is no board";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.code(), ErrorCode::DeviceUnavailable);
        EXPECT_THAT(error.detail(), HasSubstr("no relay board is connected"));
    }
}

}  // namespace
}  // namespace ostrel::testing
