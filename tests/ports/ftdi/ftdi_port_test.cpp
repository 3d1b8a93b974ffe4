#include "ports/ftdi/ftdi_port.h"

#include <poll.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "base/runtime_error.h"
#include "ports/ftdi/ftdi_boards.h"
#include "tests/ports/ftdi/ftdi_test.h"
#include "tests/support/error_from.h"
#include "tests/support/row_name.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kReadPins = "control c0 0c 0000 0001 1";
constexpr const char* kReset = "control 40 00 0000 0001 0";
constexpr const char* kBitBangAllOutputs = "control 40 0b 01ff 0001 0";

class FtdiPortTest : public FtdiTest {
protected:
    FtdiPort Open() { return FtdiPort(FindFtdiBoard("A50285BI", Options()), Options()); }
};

TEST_F(FtdiPortTest, OpeningTakesTheOneInterfaceAndKeepsThePins) {
    FakeChip& chip = Board({}, {.pins = 0x5a});
    {
        FtdiPort port = Open();
        EXPECT_EQ(port.description(), "FTDI board A50285BI");
        EXPECT_EQ(port.id(), "ftdi_A50285BI");
        EXPECT_GE(port.watchDescriptor(), 0);
        EXPECT_THAT(chip.calls,
                    ElementsAre("open", "descriptor", "getdriver 0", "disconnect 0", "claim 0",
                                kReadPins, kReset, kBitBangAllOutputs, "bulk 02 5a"));
        EXPECT_TRUE(chip.bitBang);
        EXPECT_EQ(chip.mask, 0xff);
        EXPECT_EQ(chip.pins, 0x5a);
        chip.calls.clear();
    }
    // Closing sends the chip nothing: no reset, no mode change.
    EXPECT_THAT(chip.calls, ElementsAre("close"));
    EXPECT_TRUE(chip.bitBang);
    EXPECT_EQ(chip.pins, 0x5a);
    EXPECT_EQ(usb.openDescriptors(), 0);
}

TEST_F(FtdiPortTest, AnInterfaceWithoutDriverIsClaimedAsItIs) {
    FakeChip& chip = Board({.driver = ""});
    Open();
    EXPECT_THAT(chip.calls, ElementsAre("open", "descriptor", "getdriver 0", "claim 0", kReadPins,
                                        kReset, kBitBangAllOutputs, "bulk 02 00", "close"));
}

struct BitCase {
    const char* name;
    std::uint8_t before;
    bool set;
    std::uint8_t bit;
    const char* sent;    // the one bulk transfer
    std::uint8_t after;  // the pins, and what ReadPort gives
};

void PrintTo(const BitCase& c, std::ostream* os) {
    *os << c.name;
}

class FtdiBitTest : public FtdiPortTest, public ::testing::WithParamInterface<BitCase> {};

TEST_P(FtdiBitTest, SendsOneByteChangingOnlyThatPin) {
    const BitCase& c = GetParam();
    FakeChip& chip = Board({}, {.pins = c.before});
    FtdiPort port = Open();
    chip.calls.clear();
    if (c.set)
        port.SetBit(888, c.bit);
    else
        port.ClearBit(632, c.bit);
    EXPECT_THAT(chip.calls, ElementsAre(c.sent));
    EXPECT_EQ(chip.pins, c.after);
    chip.calls.clear();
    EXPECT_EQ(port.ReadPort(888), c.after);
    EXPECT_THAT(chip.calls, ElementsAre(kReadPins));
}

INSTANTIATE_TEST_SUITE_P(
    Bits, FtdiBitTest,
    ::testing::Values(BitCase{"set line 0", 0x00, true, 0, "bulk 02 01", 0x01},
                      BitCase{"set line 7 beside others", 0x25, true, 7, "bulk 02 a5", 0xa5},
                      BitCase{"set a high line", 0x10, true, 4, "bulk 02 10", 0x10},
                      BitCase{"clear line 5", 0xff, false, 5, "bulk 02 df", 0xdf},
                      BitCase{"clear a low line", 0x0e, false, 0, "bulk 02 0e", 0x0e}),
    testing::ByRowName());

TEST_F(FtdiPortTest, ReadPortAsksTheChipEachTimeAndWritesBuildOnTheBytesSent) {
    FakeChip& chip = Board();
    FtdiPort port = Open();
    port.SetBit(888, 1);
    chip.pins = 0x80;  // a pin held by the load, not by the chip
    EXPECT_EQ(port.ReadPort(888), 0x80);
    EXPECT_EQ(port.ReadPort(888), 0x80);
    chip.calls.clear();
    port.SetBit(888, 2);
    // The byte is the pins last driven with line 2 raised, not the pins read.
    EXPECT_THAT(chip.calls, ElementsAre("bulk 02 06"));
}

struct ErrorCase {
    const char* name;
    std::function<void(SysfsBoard&, FakeChip&)> arrange;
    ErrorCode code;
    std::vector<const char*> words;  // in the detail
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class FtdiOpenErrorTest : public FtdiPortTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(FtdiOpenErrorTest, FailsWithTheNumberAndNamesTheBoard) {
    const ErrorCase& c = GetParam();
    SysfsBoard board;
    FakeChip chip;
    c.arrange(board, chip);
    Board(board, chip);
    const auto error = testing::ErrorFrom([&] { Open(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), c.code) << error->what();
    for (const char* word : c.words)
        EXPECT_THAT(error->detail(), HasSubstr(word));
    EXPECT_EQ(usb.openDescriptors(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, FtdiOpenErrorTest,
    ::testing::Values(
        ErrorCase{"permission denied gives the rule for that serial",
                  [](SysfsBoard&, FakeChip& chip) { chip.errors["open"] = EACCES; },
                  ErrorCode::PermissionDenied,
                  {"/dev/bus/usb/001/005", "mode 0600", "/etc/udev/rules.d/70-ostrel-ftdi.rules",
                   "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"0403\", ATTR{idProduct}==\"6001\", "
                   "ATTR{serial}==\"A50285BI\", TAG+=\"uaccess\""}},
        ErrorCase{"a node gone since the listing",
                  [](SysfsBoard&, FakeChip& chip) { chip.errors["open"] = ENOENT; },
                  ErrorCode::DeviceUnavailable,
                  {"FTDI board A50285BI", "was unplugged"}},
        ErrorCase{"another device at the node",
                  [](SysfsBoard&, FakeChip& chip) { chip.product = 0x1234; },
                  ErrorCode::DeviceUnavailable,
                  {"0403:1234", "not FTDI board A50285BI"}},
        ErrorCase{"another program holds it",
                  [](SysfsBoard& board, FakeChip&) { board.driver = "usbfs"; },
                  ErrorCode::DeviceUnavailable,
                  {"Another program holds FTDI board A50285BI"}},
        ErrorCase{"the claim is refused",
                  [](SysfsBoard&, FakeChip& chip) { chip.errors["claim"] = EBUSY; },
                  ErrorCode::DeviceUnavailable,
                  {"holds FTDI board A50285BI"}},
        ErrorCase{"the driver will not let go",
                  [](SysfsBoard&, FakeChip& chip) { chip.errors["disconnect"] = EINVAL; },
                  ErrorCode::DeviceIoError,
                  {"Taking the board from its driver ftdi_sio", "Invalid argument"}},
        ErrorCase{"the chip refuses bit-bang mode",
                  [](SysfsBoard&, FakeChip& chip) { chip.errors["bitmode"] = EPIPE; },
                  ErrorCode::DeviceIoError,
                  {"Setting bit-bang mode on FTDI board A50285BI", "Broken pipe"}},
        ErrorCase{"the pins do not answer",
                  [](SysfsBoard&, FakeChip& chip) { chip.errors["pins"] = ETIMEDOUT; },
                  ErrorCode::DeviceIoError,
                  {"Reading the pins", "timed out"}},
        ErrorCase{"the pins answer with nothing",
                  [](SysfsBoard&, FakeChip& chip) { chip.pinsLength = 0; },
                  ErrorCode::DeviceIoError,
                  {"Reading the pins", "Input/output error"}},
        ErrorCase{"the first byte is refused",
                  [](SysfsBoard&, FakeChip& chip) { chip.errors["bulk"] = EPIPE; },
                  ErrorCode::DeviceIoError,
                  {"Writing the pins"}}),
    testing::ByRowName());

TEST_F(FtdiPortTest, AnUnpluggedBoardIsError68OnTheWatchAndOnEveryCall) {
    Board();
    FtdiPort port = Open();
    port.CheckDevice();
    pollfd watch{port.watchDescriptor(), POLLIN, 0};
    EXPECT_EQ(::poll(&watch, 1, 0), 0);
    usb.Unplug(Node(1, 5));
    EXPECT_EQ(::poll(&watch, 1, 0), 1);
    const std::vector<std::function<void()>> calls{
        [&] { port.CheckDevice(); },
        [&] { port.SetBit(888, 0); },
        [&] { port.ClearBit(888, 0); },
        [&] { port.ReadPort(888); },
    };
    for (const auto& call : calls) {
        const auto error = testing::ErrorFrom(call);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), ErrorCode::DeviceUnavailable);
        EXPECT_THAT(error->detail(), HasSubstr("FTDI board A50285BI"));
        EXPECT_THAT(error->detail(), HasSubstr("was unplugged"));
    }
}

TEST_F(FtdiPortTest, ATransferThatFailsOnAConnectedBoardIsError57) {
    FakeChip& chip = Board();
    FtdiPort port = Open();
    // A timeout, a stall, and usbfs not knowing the endpoint.
    for (const int err : {ETIMEDOUT, EPIPE, ENOENT}) {
        chip.errors["bulk"] = err;
        const auto error = testing::ErrorFrom([&] { port.SetBit(888, 3); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), ErrorCode::DeviceIoError) << err;
        EXPECT_THAT(error->detail(), HasSubstr("Writing the pins on FTDI board A50285BI"));
    }
    // The failed byte is not taken as driven.
    chip.errors.clear();
    chip.calls.clear();
    port.SetBit(888, 0);
    EXPECT_THAT(chip.calls, ElementsAre("bulk 02 01"));
}

}  // namespace
}  // namespace ostrel::testing
