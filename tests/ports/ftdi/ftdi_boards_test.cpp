// Finding FTDI devices in sysfs without opening them, the list shown to the
// user, and the board a serial names.

#include "ports/ftdi/ftdi_boards.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/runtime_error.h"
#include "tests/ports/ftdi/ftdi_test.h"
#include "tests/support/error_from.h"

namespace ostrel::testing {
namespace {

using ::testing::HasSubstr;

class FtdiBoardsTest : public FtdiTest {
protected:
    // A relay board, an FT232R serial cable held by ftdi_sio, an FT232H
    // without driver, a device of another maker and a board held by a program.
    void Machine() {
        Board({.sysName = "1-1",
               .bus = 1,
               .device = 5,
               .serial = "RELAYS01",
               .description = "FT245R USB FIFO",
               .driver = "",
               .tty = ""});
        Board({.sysName = "1-2",
               .bus = 1,
               .device = 7,
               .serial = "CABLE7",
               .description = "FT232R USB UART",
               .driver = "ftdi_sio",
               .tty = "ttyUSB1"});
        Board({.sysName = "3-1.4",
               .bus = 3,
               .device = 2,
               .product = "6014",
               .serial = "HSPEED",
               .description = "",
               .driver = "",
               .tty = ""});
        Board({.sysName = "2-1",
               .bus = 2,
               .device = 3,
               .serial = "OTHER",
               .description = "Mouse",
               .driver = "usbhid",
               .tty = "",
               .vendor = "046d"});
        Board({.sysName = "1-3",
               .bus = 1,
               .device = 9,
               .serial = "BUSY",
               .description = "FT245R USB FIFO",
               .driver = "usbfs",
               .tty = ""});
        tree.File("sys/bus/usb/devices/usb1/idVendor", "1d6b\n");
    }
};

TEST_F(FtdiBoardsTest, ListsEveryFtdiDeviceInOrderOfSerialWithItsDriver) {
    Machine();
    const std::vector<FtdiDevice> devices = ListFtdiDevices(Options());
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0].serial, "BUSY");
    EXPECT_EQ(devices[1].serial, "CABLE7");
    EXPECT_EQ(devices[1].node, Node(1, 7));
    EXPECT_EQ(devices[1].driver, "ftdi_sio");
    EXPECT_EQ(devices[1].tty, "ttyUSB1");
    EXPECT_TRUE(devices[1].heldBySerialDriver());
    EXPECT_FALSE(devices[0].heldBySerialDriver());
    EXPECT_EQ(devices[2].serial, "HSPEED");
    EXPECT_EQ(devices[2].product, 0x6014);
    EXPECT_EQ(devices[2].description, "FTDI");  // no product string: the maker's
    EXPECT_EQ(devices[3].sysName, "1-1");
    EXPECT_EQ(FtdiDeviceLines(devices),
              "ftdi:BUSY  \"FT245R USB FIFO\"  0403:6001  held by a program  usb 1-3\n"
              "ftdi:CABLE7  \"FT232R USB UART\"  0403:6001  serial driver ftdi_sio (ttyUSB1)  "
              "usb 1-2\n"
              "ftdi:HSPEED  \"FTDI\"  0403:6014  no driver  usb 3-1.4\n"
              "ftdi:RELAYS01  \"FT245R USB FIFO\"  0403:6001  no driver  usb 1-1\n");
    // Listing opens nothing.
    EXPECT_EQ(usb.openDescriptors(), 0);
    for (const int device : {5, 7, 9})
        EXPECT_TRUE(usb.Add(Node(1, device)).calls.empty());
}

TEST_F(FtdiBoardsTest, ADeviceWithoutSerialIsListedAsSuch) {
    Board({.serial = ""});
    EXPECT_EQ(FtdiDeviceLines(ListFtdiDevices(Options())),
              "(no serial)  \"FT245R USB FIFO\"  0403:6001  serial driver ftdi_sio (ttyUSB0)  "
              "usb 1-1\n");
}

TEST_F(FtdiBoardsTest, NoDeviceIsSaidSo) {
    EXPECT_TRUE(ListFtdiDevices(Options()).empty());
    EXPECT_EQ(FtdiDeviceLines({}), "No FTDI device is connected.\n");
    const auto error = testing::ErrorFrom([&] { FindFtdiBoard("A1", Options()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::DeviceUnavailable);
    EXPECT_THAT(error->detail(), HasSubstr("No FTDI board with serial \"A1\" is connected (no "
                                           "FTDI device is connected)"));
}

TEST_F(FtdiBoardsTest, ASerialFindsItsBoardOnly) {
    Machine();
    const FtdiDevice board = FindFtdiBoard("RELAYS01", Options());
    EXPECT_EQ(board.node, Node(1, 5));
    EXPECT_EQ(board.description, "FT245R USB FIFO");

    const auto unknown = testing::ErrorFrom([&] { FindFtdiBoard("NOPE", Options()); });
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->code(), ErrorCode::DeviceUnavailable);
    EXPECT_THAT(unknown->detail(),
                HasSubstr("No FTDI board with serial \"NOPE\" is connected (connected: ftdi:BUSY "
                          " \"FT245R USB FIFO\"  0403:6001  held by a program  usb 1-3; "
                          "ftdi:CABLE7"));
    EXPECT_THAT(unknown->detail(), HasSubstr("serial driver ftdi_sio (ttyUSB1)"));

    const auto other = testing::ErrorFrom([&] { FindFtdiBoard("HSPEED", Options()); });
    ASSERT_TRUE(other);
    EXPECT_EQ(other->code(), ErrorCode::DeviceUnavailable);
    EXPECT_THAT(other->detail(), HasSubstr("0403:6014"));
    EXPECT_THAT(other->detail(), HasSubstr("FT245R and FT232R boards (0403:6001) only"));
    EXPECT_EQ(usb.openDescriptors(), 0);
}

TEST_F(FtdiBoardsTest, ASerialTwoDevicesShareOpensNeither) {
    Board({.sysName = "1-1", .device = 5, .serial = "SAME", .driver = "", .tty = ""});
    Board({.sysName = "1-2",
           .device = 6,
           .serial = "SAME",
           .description = "FT232R USB UART",
           .tty = "ttyUSB3"});
    const auto error = testing::ErrorFrom([&] { FindFtdiBoard("SAME", Options()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::DeviceUnavailable);
    EXPECT_THAT(error->detail(), HasSubstr("2 FTDI devices have serial \"SAME\""));
    EXPECT_THAT(error->detail(), HasSubstr("usb 1-1; ftdi:SAME"));
    EXPECT_THAT(error->detail(), HasSubstr("serial driver ftdi_sio (ttyUSB3)"));
    EXPECT_THAT(error->detail(), HasSubstr("opens none of them"));
    EXPECT_EQ(usb.openDescriptors(), 0);
}

TEST(FtdiUdevRuleTest, GrantsThatSerialOnly) {
    EXPECT_EQ(FtdiUdevRule("A50285BI"),
              "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"0403\", ATTR{idProduct}==\"6001\", "
              "ATTR{serial}==\"A50285BI\", TAG+=\"uaccess\"");
}

}  // namespace
}  // namespace ostrel::testing
