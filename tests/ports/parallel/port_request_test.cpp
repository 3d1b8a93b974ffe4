// The port request: its text, and the backend SystemPort binds for it.

#include "ports/port_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/system_port.h"
#include "tests/support/env_guard.h"
#include "tests/support/error_from.h"
#include "tests/support/row_name.h"
#include "tests/support/temp_tree.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

struct ParseCase {
    const char* name;
    const char* text;
    bool accepted;
    PortRequest::Kind kind;  // when accepted
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class PortRequestParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PortRequestParseTest, AcceptsTheThreeFormsAndNamesAnyOther) {
    const ParseCase& c = GetParam();
    const ParsedPortRequest parsed = ParsePortRequest(c.text);
    if (c.accepted) {
        ASSERT_TRUE(parsed.request.has_value()) << parsed.reason;
        EXPECT_EQ(parsed.request->kind, c.kind);
        EXPECT_EQ(PortRequestText(*parsed.request), c.text);
        EXPECT_THAT(parsed.reason, IsEmpty());
    } else {
        EXPECT_FALSE(parsed.request.has_value());
        EXPECT_THAT(parsed.reason, HasSubstr(std::string("\"") + c.text + "\""));
        EXPECT_THAT(parsed.reason, HasSubstr("\"simulated\""));
        EXPECT_THAT(parsed.reason, HasSubstr("/dev/parport0"));
        EXPECT_THAT(parsed.reason, Not(HasSubstr("\n")));
    }
}

constexpr auto kAuto = PortRequest::Kind::Automatic;
constexpr auto kSim = PortRequest::Kind::Simulated;
constexpr auto kPar = PortRequest::Kind::Parport;

INSTANTIATE_TEST_SUITE_P(
    Table, PortRequestParseTest,
    ::testing::Values(ParseCase{"EmptyIsAutomatic", "", true, kAuto},
                      ParseCase{"Simulated", "simulated", true, kSim},
                      ParseCase{"FirstParport", "/dev/parport0", true, kPar},
                      ParseCase{"TwoDigitParport", "/dev/parport12", true, kPar},
                      ParseCase{"CapitalisedSimulated", "Simulated", false, kAuto},
                      ParseCase{"ParportWithoutNumber", "/dev/parport", false, kAuto},
                      ParseCase{"ParportWithLetters", "/dev/parportx", false, kAuto},
                      ParseCase{"TrailingBlank", "/dev/parport0 ", false, kAuto},
                      ParseCase{"RelativeParport", "parport0", false, kAuto},
                      ParseCase{"PrinterDevice", "/dev/lp0", false, kAuto},
                      ParseCase{"ParportSubdirectory", "/dev/parport0/../../etc/passwd", false,
                                kAuto}),
    testing::ByRowName());

// Every kind's id from its request, and none for a request whose port only
// the machine can tell.
struct IdCase {
    const char* name;
    const char* text;  // a request ParsePortRequest takes
    std::int32_t address;
    const char* id;
};

void PrintTo(const IdCase& c, std::ostream* os) {
    *os << c.name;
}

class PortIdTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(PortIdTest, IsMadeFromTheRequest) {
    const IdCase& c = GetParam();
    const ParsedPortRequest parsed = ParsePortRequest(c.text);
    ASSERT_TRUE(parsed.request.has_value()) << parsed.reason;
    EXPECT_EQ(PortId(*parsed.request, c.address), c.id);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortIdTest,
    ::testing::Values(
        IdCase{"ppdev node: its name", "/dev/parport1", 888, "parport1"},
        IdCase{"simulated at 888", "simulated", 888, "simulated888"},
        IdCase{"simulated at 632", "simulated", 632, "simulated632"},
        IdCase{"relay board by serial", "usbrelay:QAAMZ", 888, "usbrelay_QAAMZ"},
        IdCase{"FTDI board by serial", "ftdi:A50285BI", 888, "ftdi_A50285BI"},
        IdCase{"GPIO chip by node", "gpio:/dev/gpiochip2", 888, "gpiochip2"},
        IdCase{"GPIO chip by name, with lines", "gpio:gpiochip12:GPIO17,4", 888, "gpiochip12"},
        IdCase{"GPIO chip by label: the machine tells", "gpio:cp2112_gpio", 888, ""},
        IdCase{"a name like a chip's but no number: a label", "gpio:gpiochipX", 888, ""},
        IdCase{"hidraw node: the board tells its serial", "/dev/hidraw0", 888, ""},
        IdCase{"automatic choice: the machine tells", "", 888, ""},
        IdCase{"FTDI list: no port", "ftdi:list", 888, ""}),
    testing::ByRowName());

TEST(SimulatedPortId, IsSimulatedAndANumber) {
    EXPECT_TRUE(IsSimulatedPortId("simulated888"));
    EXPECT_TRUE(IsSimulatedPortId("simulated0"));
    EXPECT_FALSE(IsSimulatedPortId("simulated"));
    EXPECT_FALSE(IsSimulatedPortId("simulated-1"));
    EXPECT_FALSE(IsSimulatedPortId("simulated888x"));
    EXPECT_FALSE(IsSimulatedPortId("parport0"));
}

// A SystemPort on a fake /proc and /dev tree.
class SystemPortRequestTest : public ::testing::Test {
protected:
    SystemPortRequestTest() {
        runtime.Set(scratch.path().string());
        tree.File("proc/sys/dev/parport/parport0/base-addr", "888\t1912\n");
        tree.File("dev/parport0");  // not a ppdev node: opening it as one fails
    }

    SystemPort Make(const char* text) {
        const ParsedPortRequest parsed = ParsePortRequest(text);
        EXPECT_TRUE(parsed.request.has_value()) << parsed.reason;
        return SystemPort(parsed.request.value_or(PortRequest{}),
                          DeviceOptions{nullptr, tree.root()});
    }

    testing::TempDir scratch;
    testing::EnvGuard runtime{"XDG_RUNTIME_DIR"};
    testing::TempTree tree;
};

// What the port tells when asked: its description and its id.
std::pair<std::string, std::string> Told(const SystemPort& port) {
    return {port.description(), port.id()};
}

using Nothing = std::pair<std::string, std::string>;

TEST_F(SystemPortRequestTest, SimulatedUsesTheSimulatedPortEvenWhereAParportServes) {
    SystemPort port = Make("simulated");
    EXPECT_EQ(Told(port), Nothing());  // nothing is bound before the first call
    EXPECT_EQ(port.watchDescriptor(), -1);
    port.SetBit(632, 3);
    EXPECT_EQ(port.ReadPort(632), 0b1000);
    EXPECT_EQ(Told(port), Nothing("simulated port 632", "simulated632"));
    EXPECT_EQ(port.watchDescriptor(), -1);  // a simulated port cannot go away
    port.CheckDevice();
    EXPECT_EQ(testing::ReadBytes(scratch.File("ostrel/port-632")), "\x08");
}

TEST_F(SystemPortRequestTest, AnotherAddressRebindsAndSaysSo) {
    SystemPort port = Make("simulated");
    port.ReadPort(888);
    EXPECT_EQ(Told(port), Nothing("simulated port 888", "simulated888"));
    port.ReadPort(888);
    port.ReadPort(632);
    EXPECT_EQ(Told(port), Nothing("simulated port 632", "simulated632"));
}

TEST_F(SystemPortRequestTest, ARequestedParportThatIsMissingFailsAtTheFirstCall) {
    SystemPort port = Make("/dev/parport3");
    const auto error = testing::ErrorFrom([&] { port.ClearBit(888, 0); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->number(), 53);
    EXPECT_THAT(error->detail(), HasSubstr(tree.Path("dev/parport3")));
    EXPECT_THAT(error->detail(), HasSubstr("modprobe parport_pc ppdev"));
    EXPECT_EQ(Told(port), Nothing());
}

TEST_F(SystemPortRequestTest, ARequestedParportThatIsNoPpdevNodeFailsAtTheFirstCall) {
    SystemPort port = Make("/dev/parport0");
    const auto error = testing::ErrorFrom([&] { port.ReadPort(888); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->number(), 68);
    EXPECT_THAT(error->detail(), HasSubstr(tree.Path("dev/parport0")));
    EXPECT_THAT(error->detail(), HasSubstr("not a parallel port device"));
    EXPECT_EQ(Told(port), Nothing());
}

TEST_F(SystemPortRequestTest, AutomaticTakesTheParportServingTheAddress) {
    // The fake node is a plain file, so the claim fails: the device tried is
    // the one the automatic choice found.
    SystemPort port = Make("");
    const auto error = testing::ErrorFrom([&] { port.ReadPort(888); });
    ASSERT_TRUE(error.has_value());
    EXPECT_THAT(error->detail(), HasSubstr(tree.Path("dev/parport0")));
    EXPECT_EQ(Told(port), Nothing());
}

TEST_F(SystemPortRequestTest, AutomaticFallsBackToTheSimulatedPort) {
    SystemPort port = Make("");
    port.SetBit(632, 0);  // no second parallel port: the simulated port serves 632
    EXPECT_EQ(Told(port), Nothing("simulated port 632", "simulated632"));
}

}  // namespace
}  // namespace ostrel::testing
