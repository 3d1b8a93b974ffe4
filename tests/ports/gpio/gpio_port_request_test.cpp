// GPIO chips in the port request: the request's text, the automatic choice
// of a USB GPIO bridge on a machine with no parallel port and no relay
// board, and the watch for a chip that goes away.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/runtime_error.h"
#include "ports/gpio/gpio_port.h"
#include "ports/port_request.h"
#include "ports/system_port.h"
#include "tests/ports/gpio/gpio_test.h"
#include "tests/support/env_guard.h"
#include "tests/support/error_from.h"
#include "tests/support/row_name.h"
#include "tests/support/temp_dir.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

struct ParseCase {
    const char* what;
    const char* text;
    const char* chip;                // nullptr: refused
    std::vector<std::string> lines;  // or the words of the refusal
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.what;
}

const ParseCase kParseCases[] = {
    {"a node", "gpio:/dev/gpiochip0", "/dev/gpiochip0", {}},
    {"a chip name", "gpio:gpiochip12", "gpiochip12", {}},
    {"a label", "gpio:cp2112_gpio", "cp2112_gpio", {}},
    {"offsets", "gpio:gpiochip0:7,6,5", "gpiochip0", {"7", "6", "5"}},
    {"names and offsets",
     "gpio:pinctrl-bcm2711:GPIO17,GPIO27,22",
     "pinctrl-bcm2711",
     {"GPIO17", "GPIO27", "22"}},
    {"eight lines",
     "gpio:gpiochip0:0,1,2,3,4,5,6,7",
     "gpiochip0",
     {"0", "1", "2", "3", "4", "5", "6", "7"}},
    {"a label with a colon takes a line list", "gpio:INT34C6:00:3,4", "INT34C6:00", {"3", "4"}},
    {"no chip", "gpio:", nullptr, {"no chip"}},
    {"no chip before the lines", "gpio::1,2", nullptr, {"no chip"}},
    {"nine lines", "gpio:gpiochip0:0,1,2,3,4,5,6,7,8", nullptr, {"9 lines"}},
    {"an empty line list", "gpio:gpiochip0:", nullptr, {"an empty line"}},
    {"an empty line", "gpio:gpiochip0:1,,2", nullptr, {"an empty line"}},
    {"a line twice", "gpio:gpiochip0:GPIO4,1,GPIO4", nullptr, {"\"GPIO4\" is given twice"}},
    {"a name longer than the kernel keeps",
     "gpio:gpiochip0:ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456",
     nullptr,
     {"longer than a line name can be"}},
};

class GpioRequestParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(GpioRequestParseTest, NamesAChipAndItsLines) {
    const ParseCase& c = GetParam();
    const ParsedPortRequest parsed = ParsePortRequest(c.text);
    if (!c.chip) {
        ASSERT_FALSE(parsed.request.has_value());
        EXPECT_THAT(parsed.reason, HasSubstr(std::string("bad GPIO port \"") + c.text + "\": "));
        for (const std::string& word : c.lines)
            EXPECT_THAT(parsed.reason, HasSubstr(word));
        EXPECT_THAT(parsed.reason, HasSubstr("\"gpio:CHIP:L0,L1,...\""));
        return;
    }
    ASSERT_TRUE(parsed.request.has_value()) << parsed.reason;
    EXPECT_EQ(parsed.request->kind, PortRequest::Kind::Gpio);
    EXPECT_EQ(parsed.request->device, c.chip);
    EXPECT_THAT(parsed.request->lines, ElementsAreArray(c.lines));
    EXPECT_EQ(PortRequestText(*parsed.request), c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, GpioRequestParseTest, ::testing::ValuesIn(kParseCases),
                         testing::ByRowName{});

TEST(GpioRequestParse, TheUnknownPortReasonOffersTheGpioForm) {
    EXPECT_THAT(ParsePortRequest("gpiochip0").reason,
                HasSubstr("or \"gpio:\" and a GPIO chip (\"gpio:gpiochip0\""));
}

// A fake /proc, /dev and /sys tree with simulated GPIO chips and hidraw nodes.
class GpioChoiceTest : public GpioTest {
protected:
    GpioChoiceTest() { runtime.Set(scratch.path().string()); }

    // The port opened for `text` at `address`, once a read has bound it.
    std::unique_ptr<Port> Open(const char* text, std::int32_t address) {
        const ParsedPortRequest parsed = ParsePortRequest(text);
        EXPECT_TRUE(parsed.request.has_value()) << parsed.reason;
        std::unique_ptr<Port> port =
            OpenRequestedPort(parsed.request.value_or(PortRequest{}), address, MachineOptions());
        port->ReadPort(address);
        return port;
    }
    std::string Described(const char* text, std::int32_t address) {
        return Open(text, address)->description();
    }
    // gpiochipN, a CP2112 by its label.
    FakeChip& Bridge(int n) { return AddChip(n); }
    // gpiochipN, a system-on-chip's controller.
    FakeChip& Soc(int n) { return AddChip(n, FakeChip{.label = "pinctrl-bcm2711"}); }

    testing::TempDir scratch;
    testing::EnvGuard runtime{"XDG_RUNTIME_DIR"};
};

TEST_F(GpioChoiceTest, WithoutParallelPortsAndRelayBoardsTheBridgesServe888And632) {
    Soc(0);
    Bridge(3);
    Bridge(1);
    struct Row {
        std::int32_t address;
        const char* description;
        const char* id;
    };
    for (const Row& row : {Row{888, "GPIO chip gpiochip1 (cp2112_gpio) lines 0-7", "gpiochip1"},
                           Row{632, "GPIO chip gpiochip3 (cp2112_gpio) lines 0-7", "gpiochip3"},
                           Row{700, "simulated port 700", "simulated700"}}) {
        SCOPED_TRACE(row.address);
        const std::unique_ptr<Port> opened = Open("", row.address);
        EXPECT_EQ(opened->description(), row.description);
        EXPECT_EQ(opened->id(), row.id);
        EXPECT_EQ(opened->watchDescriptor() >= 0, row.address != 700);  // a chip can go away
    }
}

TEST_F(GpioChoiceTest, ASocControllerIsNeverChosenUnasked) {
    Soc(0);
    EXPECT_EQ(Described("", 888), "simulated port 888");
    EXPECT_TRUE(gpio[ChipPath(0)].calls.empty() || gpio[ChipPath(0)].calls.back() == "close")
        << "looking at a chip holds none of its lines";
    EXPECT_FALSE(gpio[ChipPath(0)].lines[0].used);
    EXPECT_EQ(Described("gpio:gpiochip0", 888), "GPIO chip gpiochip0 (pinctrl-bcm2711) lines 0-7");
}

TEST_F(GpioChoiceTest, AParallelPortOrARelayBoardKeepsTheChoice) {
    Bridge(0);
    tree.File("proc/sys/dev/parport/parport0/base-addr", "888\t1912\n").File("dev/parport0");
    EXPECT_EQ(Described("", 632), "simulated port 632");
    std::filesystem::remove(tree.Path("proc/sys/dev/parport/parport0/base-addr"));
    std::filesystem::remove(tree.Path("dev/parport0"));
    tree.File("dev/hidraw0", "", 0600);
    tree.File("sys/class/hidraw/hidraw0/device/uevent",
              "HID_ID=0003:000016C0:000005DF\nHID_NAME=USBRelay2\n");
    hid.Add(tree.Path("dev/hidraw0"), {.name = "USBRelay2", .serial = "QAAMZ"});
    EXPECT_EQ(Described("", 888), "USB relay board QAAMZ (2 relays)");
    EXPECT_EQ(Described("", 632), "simulated port 632");
    EXPECT_FALSE(gpio[ChipPath(0)].lines[0].used);
}

TEST_F(GpioChoiceTest, ABridgeTheUserMayNotOpenSaysSoInsteadOfBeingPassedOver) {
    AddChip(0).openError = EACCES;
    AddSysfsParent(0, "virtual/misc/uhid/0003:10C4:EA90.0001", "DRIVER=cp2112\n");
    const auto error = testing::ErrorFrom([&] { Open("", 888); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::PermissionDenied);
    EXPECT_THAT(error->detail(), HasSubstr("70-ostrel-gpio.rules"));
}

TEST_F(GpioChoiceTest, ARequestedChipServesWhateverTheAddressAndTheMachineHave) {
    tree.File("proc/sys/dev/parport/parport0/base-addr", "888\t1912\n").File("dev/parport0");
    FakeChip& soc = Soc(2);
    soc.lines[5].name = "GPIO5";
    EXPECT_EQ(Described("gpio:pinctrl-bcm2711:GPIO5,1", 632),
              "GPIO chip gpiochip2 (pinctrl-bcm2711) lines GPIO5,1");
    EXPECT_EQ(Described("gpio:/dev/gpiochip2:4", 888),
              "GPIO chip gpiochip2 (pinctrl-bcm2711) line 4");
    const auto unknown = testing::ErrorFrom([&] { Open("gpio:nothing", 888); });
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->code(), ErrorCode::DeviceUnavailable);
    const auto missing = testing::ErrorFrom([&] { Open("gpio:gpiochip7", 888); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code(), ErrorCode::FileNotFound);
}

TEST_F(GpioChoiceTest, TheSystemPortOffersAWatchAndSaysWhenTheChipHasGone) {
    FakeChip& chip = Bridge(0);
    SystemPort port(PortRequest{PortRequest::Kind::Gpio, "gpiochip0", {}, {"2", "3"}},
                    MachineOptions());
    EXPECT_EQ(port.watchDescriptor(), -1);  // nothing bound yet
    port.SetBit(888, 1);
    EXPECT_EQ(chip.levels(), 0x08);
    EXPECT_EQ(port.description(), "GPIO chip gpiochip0 (cp2112_gpio) lines 2-3");
    EXPECT_EQ(port.id(), "gpiochip0");
    EXPECT_GE(port.watchDescriptor(), 0);
    port.CheckDevice();  // there: nothing to say

    gpio.Unplug(ChipPath(0));
    const auto error = testing::ErrorFrom([&] { port.CheckDevice(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::DeviceUnavailable);
    EXPECT_THAT(error->detail(), HasSubstr("GPIO chip gpiochip0 (cp2112_gpio)"));
    EXPECT_THAT(error->detail(), HasSubstr("has gone"));
}

}  // namespace
}  // namespace ostrel::testing
