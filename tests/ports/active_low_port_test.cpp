// The active-low lines between the engine and a backend: each call as the
// backend's wire sees it, what is read back, and what the port tells of
// itself.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ports/active_low_port.h"
#include "ports/system_port.h"
#include "tests/support/recording_port.h"
#include "tests/support/row_name.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAreArray;

struct CallCase {
    const char* what;
    std::uint8_t inverted;
    std::uint8_t wireBefore;
    bool set;
    int bit;
    Timeline calls;  // on the wire
    std::uint8_t wireAfter;
    std::uint8_t read;  // the logical lines afterwards
};

void PrintTo(const CallCase& row, std::ostream* os) {
    *os << row.what;
}

const CallCase kCallCases[] = {
    {"an inverted line on lowers its wire", 0x01, 0x01, true, 0, {"clear 0"}, 0x00, 0x01},
    {"an inverted line off raises its wire", 0x01, 0x00, false, 0, {"set 0"}, 0x01, 0x00},
    {"a line not inverted is written as it is", 0x01, 0x01, true, 3, {"set 3"}, 0x09, 0x08},
    {"only the chosen lines read inverted", 0x81, 0x0f, false, 2, {"clear 2"}, 0x0b, 0x8a},
    {"no line inverted passes everything", 0x00, 0x00, true, 7, {"set 7"}, 0x80, 0x80},
};

class ActiveLowCall : public ::testing::TestWithParam<CallCase> {};

TEST_P(ActiveLowCall, InvertsTheChosenWires) {
    const CallCase& row = GetParam();
    Timeline log;
    FakeHardware wire(log);
    wire.reg = row.wireBefore;
    ActiveLowPort port(wire.MakePort(), row.inverted);
    log.clear();
    if (row.set)
        port.SetBit(888, Bit(row.bit));
    else
        port.ClearBit(888, Bit(row.bit));
    EXPECT_THAT(log, ElementsAreArray(row.calls));
    EXPECT_EQ(wire.reg, row.wireAfter);
    EXPECT_EQ(port.ReadPort(888), row.read);
}

INSTANTIATE_TEST_SUITE_P(ActiveLowPort, ActiveLowCall, ::testing::ValuesIn(kCallCases),
                         testing::ByRowName());

TEST(ActiveLowPort, TellsWhatItsBackendIs) {
    Timeline log;
    FakeHardware wire(log);
    ActiveLowPort port(wire.MakePort(), 0x01);
    EXPECT_EQ(port.description(), "recording port 1");
    EXPECT_EQ(port.id(), "recording_port_1");
    EXPECT_EQ(port.watchDescriptor(), -1);
}

TEST(ActiveLowPort, AnOrdinaryPortLeavesTheInvertingToItsOwner) {
    Timeline log;
    FakeHardware wire(log);
    const std::unique_ptr<Port> port = wire.MakePort();
    EXPECT_TRUE(port->TakeActiveLow(0x00));
    EXPECT_FALSE(port->TakeActiveLow(0x01));
}

}  // namespace
}  // namespace ostrel::testing
