#include "ports/usbrelay/hid_relay_port.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "base/runtime_error.h"
#include "tests/ports/usbrelay/hidraw_test.h"
#include "tests/support/error_from.h"
#include "tests/support/row_name.h"
#include "tests/support/temp_tree.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kOff = " 00 fd";
constexpr const char* kOn = " 00 ff";

// "set 00 ff 03 00 00 00 00 00 00": the command report for one relay.
std::string Report(const char* command, int relay) {
    char text[64];
    std::snprintf(text, sizeof text, "set%s %02x 00 00 00 00 00 00", command, relay);
    return text;
}

// One node, /dev/hidraw3; the board behind it is added by each test.
class HidRelayPortTest : public HidrawTest {
protected:
    void SetUp() override { tree.File("dev/hidraw3", "", 0600); }

    std::string Path() const { return NodePath(3); }
    FakeDevice& Board(FakeDevice device = {}) { return hid.Add(Path(), std::move(device)); }
};

TEST_F(HidRelayPortTest, OpensAsksTheBoardAndLeavesTheRelaysAsTheyAre) {
    FakeDevice& board =
        Board({.name = "www.dcttech.com USBRelay8", .serial = "HURTM", .relays = 0x81});
    {
        HidRelayPort port(Path(), Options());
        EXPECT_EQ(port.serial(), "HURTM");
        EXPECT_EQ(port.relayCount(), 8);
        EXPECT_EQ(port.description(), "USB relay board HURTM (8 relays)");
        EXPECT_GE(port.watchDescriptor(), 0);
        EXPECT_THAT(board.calls, ElementsAre("open O_RDWR|O_CLOEXEC|O_NONBLOCK", "get"));
        EXPECT_EQ(board.relays, 0x81);
        board.calls.clear();
    }
    // Closing sends nothing to the board.
    EXPECT_THAT(board.calls, ElementsAre("close"));
    EXPECT_EQ(board.relays, 0x81);
    EXPECT_EQ(hid.openDescriptors(), 0);
}

struct BitCase {
    const char* name;
    int relayCount;
    std::uint8_t before;
    bool set;
    std::uint8_t bit;
    std::vector<std::string> reports;  // what the board is sent
    std::uint8_t after;                // the board's relays, and what ReadPort gives
};

void PrintTo(const BitCase& c, std::ostream* os) {
    *os << c.name;
}

class HidRelayBitTest : public HidRelayPortTest, public ::testing::WithParamInterface<BitCase> {};

TEST_P(HidRelayBitTest, SwitchesOnlyTheOneRelay) {
    const BitCase& c = GetParam();
    FakeDevice& board =
        Board({.name = "USBRelay" + std::to_string(c.relayCount), .relays = c.before});
    HidRelayPort port(Path(), Options());
    board.calls.clear();
    if (c.set) {
        port.SetBit(888, c.bit);
    } else {
        port.ClearBit(888, c.bit);
    }
    std::vector<std::string> expected;
    for (const std::string& report : c.reports)
        expected.push_back(report);
    EXPECT_EQ(board.calls, expected);
    EXPECT_EQ(board.relays, c.after);
    EXPECT_EQ(port.ReadPort(888), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HidRelayBitTest,
    ::testing::Values(
        BitCase{"SetBit0IsRelay1On", 2, 0x00, true, 0, {Report(kOn, 1)}, 0x01},
        BitCase{"SetBit1KeepsRelay1", 2, 0x01, true, 1, {Report(kOn, 2)}, 0x03},
        BitCase{"ClearBit1IsRelay2Off", 2, 0x03, false, 1, {Report(kOff, 2)}, 0x01},
        BitCase{"ClearBit0KeepsRelay2", 2, 0x03, false, 0, {Report(kOff, 1)}, 0x02},
        BitCase{"SetBit7IsRelay8On", 8, 0x10, true, 7, {Report(kOn, 8)}, 0x90},
        BitCase{"SetHighRelayAgainIsHarmless", 8, 0x90, true, 4, {Report(kOn, 5)}, 0x90},
        BitCase{"ClearLowRelayAgainIsHarmless", 4, 0x02, false, 3, {Report(kOff, 4)}, 0x02},
        BitCase{"ClearAboveTheCountSendsNothing", 2, 0x02, false, 5, {}, 0x02},
        BitCase{"ClearBit7OnOneRelaySendsNothing", 1, 0x01, false, 7, {}, 0x01}),
    testing::ByRowName{});

TEST_F(HidRelayPortTest, EveryLineIsItsOwnRelay) {
    FakeDevice& board = Board({.name = "USBRelay8"});
    HidRelayPort port(Path(), Options());
    for (int bit = 0; bit < 8; ++bit) {
        SCOPED_TRACE(bit);
        board.calls.clear();
        port.SetBit(888, bit);
        EXPECT_EQ(board.relays, 1u << bit);
        EXPECT_EQ(port.ReadPort(888), 1u << bit);
        port.ClearBit(888, bit);
        EXPECT_THAT(board.calls, ElementsAre(Report(kOn, bit + 1), "get", Report(kOff, bit + 1)));
        EXPECT_EQ(board.relays, 0);
    }
}

TEST_F(HidRelayPortTest, ReadPortAsksTheBoardEveryTimeAndHidesRelaysItDoesNotHave) {
    FakeDevice& board = Board({.name = "USBRelay2", .relays = 0x02});
    HidRelayPort port(Path(), Options());
    board.calls.clear();
    EXPECT_EQ(port.ReadPort(888), 0x02);
    board.relays = 0x01;  // switched by another program
    EXPECT_EQ(port.ReadPort(632), 0x01);
    // Bits of relays a two-relay board does not have read low.
    board.relays = 0xfd;
    EXPECT_EQ(port.ReadPort(888), 0x01);
    EXPECT_THAT(board.calls, ElementsAre("get", "get", "get"));
}

TEST_F(HidRelayPortTest, RaisingALineAboveTheRelayCountNamesTheBoardAndItsCount) {
    FakeDevice& board = Board({.name = "USBRelay2", .serial = "QAAMZ"});
    HidRelayPort port(Path(), Options());
    board.calls.clear();
    try {
        port.SetBit(888, 2);
        FAIL() << "raising line 2 of a two-relay board must fail";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.code(), ErrorCode::DeviceUnavailable);
        EXPECT_THAT(error.detail(), HasSubstr("QAAMZ"));
        EXPECT_THAT(error.detail(), HasSubstr(Path()));
        EXPECT_THAT(error.detail(), HasSubstr("has 2 relays, so line 2 cannot be raised"));
    }
    EXPECT_TRUE(board.calls.empty());
    EXPECT_EQ(board.relays, 0);
}

TEST_F(HidRelayPortTest, OnlyRelayBoardsAreOpened) {
    struct Row {
        const char* what;
        FakeDevice device;
        const char* named;
    };
    const Row rows[] = {
        {"another vendor",
         {.vendor = 0x046d, .product = 0xc52b, .name = "Logitech USB Receiver"},
         "046D:C52B \"Logitech USB Receiver\""},
        {"the shared ids of another gadget",
         {.name = "obdev.at LEDControl"},
         "16C0:05DF \"obdev.at LEDControl\""},
        {"no relay count", {.name = "www.dcttech.com USBRelay"}, "\"www.dcttech.com USBRelay\""},
        {"a count past eight", {.name = "www.dcttech.com USBRelay9"}, "USBRelay9"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Board(row.device);
        try {
            HidRelayPort port(Path(), Options());
            ADD_FAILURE() << "opened " << row.what;
        } catch (const RuntimeError& error) {
            EXPECT_EQ(error.code(), ErrorCode::DeviceUnavailable);
            EXPECT_THAT(error.detail(), HasSubstr("is not a USB relay board"));
            EXPECT_THAT(error.detail(), HasSubstr(row.named));
        }
        EXPECT_EQ(hid.openDescriptors(), 0);
    }
}

TEST_F(HidRelayPortTest, TheCountComesFromTheProductName) {
    for (const char* name :
         {"USBRelay1", "www.dcttech.com USBRelay2", "x USBRelay4", "USBRelay8"}) {
        SCOPED_TRACE(name);
        Board({.name = name});
        EXPECT_EQ(HidRelayPort(Path(), Options()).relayCount(), name[std::strlen(name) - 1] - '0');
    }
}

// A failure, where it happens, and what the user reads.
struct ErrorCase {
    const char* name;
    std::function<void(FakeDevice&)> arrange;
    std::function<void(HidRelayPort&)> act;  // null: the open fails
    ErrorCode code;
    std::vector<std::string> advice;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class HidRelayErrorTest : public HidRelayPortTest,
                          public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(HidRelayErrorTest, SaysWhatFailedAndWhatToDo) {
    const ErrorCase& c = GetParam();
    FakeDevice& board = Board();
    if (!c.act)
        c.arrange(board);
    try {
        HidRelayPort port(Path(), Options());
        ASSERT_TRUE(c.act) << "the open must fail";
        c.arrange(board);
        c.act(port);
        FAIL() << "no error";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.code(), c.code) << error.detail();
        for (const std::string& words : c.advice)
            EXPECT_THAT(error.detail(), HasSubstr(words));
    }
    EXPECT_EQ(hid.openDescriptors(), 0);
}

const auto kSet = [](HidRelayPort& port) { port.SetBit(888, 1); };
const auto kClear = [](HidRelayPort& port) { port.ClearBit(888, 0); };
const auto kRead = [](HidRelayPort& port) { port.ReadPort(888); };
const auto kWatch = [](HidRelayPort& port) { port.CheckDevice(); };
const auto kUnplug = [](FakeDevice& board) { board.unplugged = true; };
std::function<void(FakeDevice&)> Failing(unsigned call, int err) {
    return [=](FakeDevice& board) { board.errors[call] = err; };
}
std::function<void(FakeDevice&)> OpenFails(int err) {
    return [=](FakeDevice& board) { board.openError = err; };
}

INSTANTIATE_TEST_SUITE_P(Table, HidRelayErrorTest,
                         ::testing::Values(ErrorCase{"OpenRefusedNamesTheUdevRule",
                                                     OpenFails(EACCES),
                                                     nullptr,
                                                     ErrorCode::PermissionDenied,
                                                     {"permission denied",
                                                      "70-ostrel-usbrelay.rules", "uaccess",
                                                      "mode 0600", "udevadm control --reload"}},
                                           ErrorCase{"OpenNotPermitted",
                                                     OpenFails(EPERM),
                                                     nullptr,
                                                     ErrorCode::PermissionDenied,
                                                     {"70-ostrel-usbrelay.rules"}},
                                           ErrorCase{"NodeMissing",
                                                     OpenFails(ENOENT),
                                                     nullptr,
                                                     ErrorCode::FileNotFound,
                                                     {"does not exist", "ls -l /dev/hidraw*"}},
                                           ErrorCase{"NodeWithoutDevice",
                                                     OpenFails(ENODEV),
                                                     nullptr,
                                                     ErrorCode::DeviceUnavailable,
                                                     {"unplugged"}},
                                           ErrorCase{"NotHidraw",
                                                     Failing(FakeHidraw::kInfo, ENOTTY),
                                                     nullptr,
                                                     ErrorCode::DeviceIoError,
                                                     {"is it a hidraw node?"}},
                                           ErrorCase{"StateUnreadableAtOpen",
                                                     Failing(FakeHidraw::kGetFeature, EPIPE),
                                                     nullptr,
                                                     ErrorCode::DeviceIoError,
                                                     {"Reading the relay state", "Broken pipe"}},
                                           ErrorCase{"UnpluggedBeforeSetBit",
                                                     kUnplug,
                                                     kSet,
                                                     ErrorCode::DeviceUnavailable,
                                                     {"USB relay board QAAMZ", "was unplugged"}},
                                           ErrorCase{"UnpluggedBeforeClearBit",
                                                     kUnplug,
                                                     kClear,
                                                     ErrorCode::DeviceUnavailable,
                                                     {"QAAMZ", "was unplugged"}},
                                           ErrorCase{"UnpluggedBeforeReadPort",
                                                     kUnplug,
                                                     kRead,
                                                     ErrorCode::DeviceUnavailable,
                                                     {"QAAMZ", "was unplugged"}},
                                           ErrorCase{"UnpluggedWhileWatched",
                                                     kUnplug,
                                                     kWatch,
                                                     ErrorCode::DeviceUnavailable,
                                                     {"USB relay board QAAMZ (", "was unplugged"}},
                                           ErrorCase{"CommandRefused",
                                                     Failing(FakeHidraw::kSetFeature, EPIPE),
                                                     kSet,
                                                     ErrorCode::DeviceIoError,
                                                     {"Switching relay 2", "QAAMZ", "Broken pipe"}},
                                           ErrorCase{"StateUnreadable",
                                                     Failing(FakeHidraw::kGetFeature, EIO),
                                                     kRead,
                                                     ErrorCode::DeviceIoError,
                                                     {"Reading the relay state", "QAAMZ"}},
                                           ErrorCase{"ShortStateReport",
                                                     [](FakeDevice& board) { board.getLength = 5; },
                                                     kRead,
                                                     ErrorCode::DeviceIoError,
                                                     {"Reading the relay state"}},
                                           ErrorCase{"FailureWhileHungUpIsTheUnplug",
                                                     [](FakeDevice& board) {
                                                         board.errors[FakeHidraw::kSetFeature] =
                                                             EPROTO;
                                                         board.hungUp = true;
                                                     },
                                                     kSet,
                                                     ErrorCode::DeviceUnavailable,
                                                     {"was unplugged"}}),
                         testing::ByRowName{});

TEST_F(HidRelayPortTest, WatchingAConnectedBoardDiscardsInputAndAsksNothing) {
    FakeDevice& board = Board({.relays = 0x01, .pendingInput = 2});
    HidRelayPort port(Path(), Options());
    board.calls.clear();
    port.CheckDevice();
    EXPECT_THAT(board.calls, ElementsAre("read", "read", "read"));
    EXPECT_EQ(board.pendingInput, 0);
    EXPECT_EQ(board.relays, 0x01);
}

TEST_F(HidRelayPortTest, ASecondOpenerOfTheBoardIsRefusedAndTouchesNoRelay) {
    FakeDevice& board = Board({.relays = 0x02});
    {
        HidRelayPort first(Path(), Options());
        board.calls.clear();
        const auto error = testing::ErrorFrom([&] { HidRelayPort second(Path(), Options()); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code(), ErrorCode::DeviceUnavailable);
        EXPECT_THAT(error->detail(), HasSubstr("USB relay board QAAMZ (" + Path() + ") is in use"));
        EXPECT_THAT(error->detail(), HasSubstr("two programs never drive one port at once"));
        // The second asked the board's state and let go: no relay was switched.
        EXPECT_THAT(board.calls, ElementsAre("open O_RDWR|O_CLOEXEC|O_NONBLOCK", "get", "close"));
        EXPECT_EQ(board.relays, 0x02);
    }
    // Once the first has let go, the board is free again.
    HidRelayPort again(Path(), Options());
    EXPECT_EQ(again.serial(), "QAAMZ");
}

TEST(HidPermissionDetail, NamesTheGroupWhenItMayReadAndWrite) {
    testing::TempTree tree;
    tree.File("dev/hidraw0", "", 0660);
    const std::string path = tree.Path("dev/hidraw0");
    if (::chown(path.c_str(), ::geteuid(), 46) != 0)
        GTEST_SKIP() << "cannot give the node to group 46";
    const std::string detail = HidPermissionDetail(path);
    EXPECT_THAT(detail, HasSubstr("70-ostrel-usbrelay.rules"));
    EXPECT_THAT(detail, HasSubstr("mode 0660"));
    EXPECT_THAT(detail, HasSubstr("Or join group "));
}

}  // namespace
}  // namespace ostrel::testing
