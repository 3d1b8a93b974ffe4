// FTDI boards in the port request: the forms that name one or ask for the
// list, the program's port bound to a board, and the watch for its unplug.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/runtime_error.h"
#include "ports/ftdi/ftdi_port.h"
#include "ports/port_request.h"
#include "ports/system_port.h"
#include "tests/ports/ftdi/ftdi_test.h"
#include "tests/support/devices/request_case.h"
#include "tests/support/error_from.h"
#include "tests/support/row_name.h"

namespace ostrel::testing {
namespace {

using ::testing::HasSubstr;

using testing::RequestCase;

class FtdiRequestParseTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(FtdiRequestParseTest, NamesASerialOrTheList) {
    testing::ExpectParsed(GetParam(),
                          {"\"ftdi:\" and an FTDI board's USB serial number", "\"ftdi:list\""});
}

constexpr auto kFtdi = PortRequest::Kind::Ftdi;
constexpr auto kList = PortRequest::Kind::FtdiList;

INSTANTIATE_TEST_SUITE_P(
    Requests, FtdiRequestParseTest,
    ::testing::Values(
        RequestCase{"a serial", "ftdi:A50285BI", true, kFtdi, "", "A50285BI"},
        RequestCase{"a serial with dashes and dots", "ftdi:ab-1.2_x+", true, kFtdi, "",
                    "ab-1.2_x+"},
        RequestCase{"the list", "ftdi:list", true, kList, "", ""},
        RequestCase{"64 characters",
                    "ftdi:0123456789012345678901234567890123456789"
                    "012345678901234567890123",
                    true, kFtdi, "",
                    "0123456789012345678901234567890123456789012345678901234567890123"},
        RequestCase{"no serial", "ftdi:", false, kFtdi, "", ""},
        RequestCase{"65 characters",
                    "ftdi:0123456789012345678901234567890123456789"
                    "0123456789012345678901234",
                    false, kFtdi, "", ""},
        RequestCase{"a blank", "ftdi:A5 02", false, kFtdi, "", ""},
        RequestCase{"a quote, which a rule could not hold", "ftdi:A5\"", false, kFtdi, "", ""},
        RequestCase{"a glob character", "ftdi:A5*", false, kFtdi, "", ""},
        RequestCase{"the prefix's case", "FTDI:A50285BI", false, kFtdi, "", ""}),
    testing::ByRowName());

class FtdiRequestTest : public FtdiTest {};

TEST_F(FtdiRequestTest, ASerialOpensThatBoardWhateverTheAddress) {
    Board({.sysName = "1-1", .device = 5, .serial = "OTHER1"});
    FakeChip& chip = Board({.sysName = "1-2", .device = 6, .serial = "A50285BI"});
    const PortRequest request{PortRequest::Kind::Ftdi, {}, "A50285BI"};
    const std::unique_ptr<Port> opened =
        OpenRequestedPort(request, 632, DeviceOptions{&usb, tree.root()});
    EXPECT_EQ(opened->description(), "FTDI board A50285BI");
    EXPECT_EQ(opened->id(), "ftdi_A50285BI");
    EXPECT_GE(opened->watchDescriptor(), 0);
    EXPECT_TRUE(chip.bitBang);
    // The other board is never opened and keeps its driver.
    EXPECT_TRUE(usb.Add(Node(1, 5)).calls.empty());
}

TEST_F(FtdiRequestTest, TheListNamesNoBoard) {
    Board();
    const auto error = testing::ErrorFrom([&] {
        OpenRequestedPort({PortRequest::Kind::FtdiList, {}, {}}, 888,
                          DeviceOptions{&usb, tree.root()});
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::DeviceUnavailable);
    EXPECT_THAT(error->detail(), HasSubstr("ftdi:A50285BI"));
}

TEST_F(FtdiRequestTest, TheProgramsPortWatchesTheBoard) {
    Board();
    SystemPort port({PortRequest::Kind::Ftdi, {}, "A50285BI"}, DeviceOptions{&usb, tree.root()});
    EXPECT_EQ(port.watchDescriptor(), -1);
    port.SetBit(888, 2);
    EXPECT_EQ(port.description(), "FTDI board A50285BI");
    EXPECT_EQ(port.id(), "ftdi_A50285BI");
    EXPECT_GE(port.watchDescriptor(), 0);
    port.CheckDevice();
    usb.Unplug(Node(1, 5));
    const auto error = testing::ErrorFrom([&] { port.CheckDevice(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::DeviceUnavailable);
    EXPECT_THAT(error->detail(), HasSubstr("FTDI board A50285BI"));
}

}  // namespace
}  // namespace ostrel::testing
