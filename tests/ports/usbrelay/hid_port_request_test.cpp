// Relay boards in the port request: the two forms that name one, the
// automatic choice on a machine without parallel ports, and the watch for a
// board that goes away.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/runtime_error.h"
#include "ports/port_request.h"
#include "ports/system_port.h"
#include "tests/ports/usbrelay/hidraw_test.h"
#include "tests/support/devices/request_case.h"
#include "tests/support/env_guard.h"
#include "tests/support/error_from.h"
#include "tests/support/row_name.h"
#include "tests/support/temp_dir.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using testing::RequestCase;

class RelayRequestParseTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RelayRequestParseTest, NamesANodeOrASerial) {
    testing::ExpectParsed(GetParam(), {"\"/dev/hidraw0\"", "\"usbrelay:\" and the board's serial"});
}

constexpr auto kNode = PortRequest::Kind::HidNode;
constexpr auto kSerial = PortRequest::Kind::UsbRelay;

INSTANTIATE_TEST_SUITE_P(
    Table, RelayRequestParseTest,
    ::testing::Values(
        RequestCase{"HidrawNode", "/dev/hidraw0", true, kNode, "/dev/hidraw0", ""},
        RequestCase{"TwoDigitNode", "/dev/hidraw12", true, kNode, "/dev/hidraw12", ""},
        RequestCase{"Serial", "usbrelay:QAAMZ", true, kSerial, "", "QAAMZ"},
        RequestCase{"ShortSerial", "usbrelay:A1", true, kSerial, "", "A1"},
        RequestCase{"NodeWithoutNumber", "/dev/hidraw", false, kNode, "", ""},
        RequestCase{"NodeOutsideDev", "/dev/hidraw0/../../etc/passwd", false, kNode, "", ""},
        RequestCase{"NoSerial", "usbrelay:", false, kSerial, "", ""},
        RequestCase{"SerialTooLong", "usbrelay:QAAMZX", false, kSerial, "", ""},
        RequestCase{"SerialWithBlank", "usbrelay:QA MZ", false, kSerial, "", ""},
        RequestCase{"CapitalPrefix", "USBRelay:QAAMZ", false, kSerial, "", ""}),
    testing::ByRowName());

// A fake /proc, /dev and /sys tree with simulated hidraw nodes.
class RelayChoiceTest : public HidrawTest {
protected:
    RelayChoiceTest() { runtime.Set(scratch.path().string()); }

    FakeDevice& Board(int n, const std::string& serial, int relays) {
        return AddNode(n, {.name = "USBRelay" + std::to_string(relays), .serial = serial});
    }
    std::string Node(int n) const { return NodePath(n); }
    void OneParport() {
        tree.File("proc/sys/dev/parport/parport0/base-addr", "888\t1912\n").File("dev/parport0");
    }

    // The port opened for `text` at `address`, once a read has bound it.
    std::unique_ptr<Port> Open(const char* text, std::int32_t address) {
        const ParsedPortRequest parsed = ParsePortRequest(text);
        EXPECT_TRUE(parsed.request.has_value()) << parsed.reason;
        std::unique_ptr<Port> port = OpenRequestedPort(parsed.request.value_or(PortRequest{}),
                                                       address, DeviceOptions{&hid, tree.root()});
        port->ReadPort(address);
        return port;
    }

    testing::TempDir scratch;
    testing::EnvGuard runtime{"XDG_RUNTIME_DIR"};
};

TEST_F(RelayChoiceTest, WithoutParallelPortsTheBoardsInOrderOfSerialServe888And632) {
    Board(0, "ZZZ01", 8);
    Board(1, "AAA02", 2);
    Board(2, "MMM03", 4);
    struct Row {
        std::int32_t address;
        const char* description;
        const char* id;
        bool board;
    };
    for (const Row& row : {Row{888, "USB relay board AAA02 (2 relays)", "usbrelay_AAA02", true},
                           Row{632, "USB relay board MMM03 (4 relays)", "usbrelay_MMM03", true},
                           Row{700, "simulated port 700", "simulated700", false}}) {
        SCOPED_TRACE(row.address);
        const std::unique_ptr<Port> opened = Open("", row.address);
        EXPECT_EQ(opened->description(), row.description);
        EXPECT_EQ(opened->id(), row.id);
        EXPECT_EQ(opened->watchDescriptor() >= 0, row.board);  // only a board can go away
    }
}

TEST_F(RelayChoiceTest, OneBoardServesOnlyTheFirstPort) {
    Board(4, "QAAMZ", 2);
    EXPECT_EQ(Open("", 888)->description(), "USB relay board QAAMZ (2 relays)");
    EXPECT_EQ(Open("", 632)->description(), "simulated port 632");
}

TEST_F(RelayChoiceTest, AMachineWithAParallelPortKeepsItsChoice) {
    // 632 has no second parallel port: simulated, as without boards.
    OneParport();
    Board(0, "AAA02", 2);
    Board(1, "BBB03", 2);
    EXPECT_EQ(Open("", 632)->description(), "simulated port 632");
}

TEST_F(RelayChoiceTest, NoBoardsMeansTheSimulatedPort) {
    AddNode(0, {.vendor = 0x046d, .product = 0xc52b, .name = "Logitech USB Receiver"});
    const std::unique_ptr<Port> opened = Open("", 888);
    EXPECT_EQ(opened->description(), "simulated port 888");
    EXPECT_EQ(opened->watchDescriptor(), -1);
}

TEST_F(RelayChoiceTest, ABoardTheUserMayNotOpenSaysSoInsteadOfBeingPassedOver) {
    AddNode(0, {.name = "www.dcttech.com USBRelay2", .openError = EACCES});
    const auto error = testing::ErrorFrom([&] { Open("", 888); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::PermissionDenied);
    EXPECT_THAT(error->detail(), HasSubstr("70-ostrel-usbrelay.rules"));
}

TEST_F(RelayChoiceTest, ANamedNodeOrSerialServesWhateverTheAddress) {
    OneParport();
    Board(0, "AAA02", 2);
    Board(7, "HURTM", 8);
    AddNode(8, {.vendor = 0x046d, .product = 0xc52b, .name = "Logitech USB Receiver"});
    // Requests name nodes as /dev/hidrawN; the tree's root prefixes them.
    EXPECT_EQ(Open("/dev/hidraw7", 632)->description(), "USB relay board HURTM (8 relays)");
    EXPECT_EQ(Open("usbrelay:AAA02", 888)->description(), "USB relay board AAA02 (2 relays)");

    const auto notABoard = testing::ErrorFrom([&] { Open("/dev/hidraw8", 888); });
    ASSERT_TRUE(notABoard);
    EXPECT_EQ(notABoard->code(), ErrorCode::DeviceUnavailable);
    EXPECT_THAT(notABoard->detail(), HasSubstr("is not a USB relay board"));
    const auto noSerial = testing::ErrorFrom([&] { Open("usbrelay:NOPE1", 888); });
    ASSERT_TRUE(noSerial);
    EXPECT_EQ(noSerial->code(), ErrorCode::DeviceUnavailable);
    EXPECT_THAT(noSerial->detail(), HasSubstr("HURTM on " + Node(7)));
    const auto missing = testing::ErrorFrom([&] { Open("/dev/hidraw5", 888); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code(), ErrorCode::FileNotFound);
}

TEST_F(RelayChoiceTest, TheSystemPortOffersTheBoardsNodeToWatchAndSaysWhenItIsGone) {
    FakeDevice& board = Board(3, "QAAMZ", 2);
    SystemPort port(PortRequest{PortRequest::Kind::UsbRelay, {}, "QAAMZ"},
                    DeviceOptions{&hid, tree.root()});
    EXPECT_EQ(port.watchDescriptor(), -1);  // nothing bound yet
    EXPECT_EQ(port.description(), "");
    port.SetBit(888, 1);
    EXPECT_EQ(board.relays, 0x02);
    EXPECT_EQ(port.description(), "USB relay board QAAMZ (2 relays)");
    EXPECT_EQ(port.id(), "usbrelay_QAAMZ");
    const int watched = port.watchDescriptor();
    EXPECT_GE(watched, 0);
    port.ReadPort(888);
    EXPECT_EQ(port.watchDescriptor(), watched);  // the same node for as long as it is bound
    port.CheckDevice();                          // connected: nothing to say

    board.unplugged = true;
    const auto error = testing::ErrorFrom([&] { port.CheckDevice(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::DeviceUnavailable);
    EXPECT_THAT(error->detail(), HasSubstr("USB relay board QAAMZ"));
    EXPECT_THAT(error->detail(), HasSubstr("was unplugged"));
}

TEST_F(RelayChoiceTest, APortThatCannotGoAwayHasNothingToWatch) {
    SystemPort port(PortRequest{PortRequest::Kind::Simulated, {}, {}},
                    DeviceOptions{&hid, tree.root()});
    port.ReadPort(888);
    EXPECT_EQ(port.watchDescriptor(), -1);
    port.CheckDevice();
}

}  // namespace
}  // namespace ostrel::testing
