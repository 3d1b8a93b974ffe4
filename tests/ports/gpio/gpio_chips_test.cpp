#include "ports/gpio/gpio_chips.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/runtime_error.h"
#include "tests/ports/gpio/gpio_test.h"
#include "tests/support/error_from.h"

namespace ostrel::testing {
namespace {

using testing::ErrorFrom;
using ::testing::HasSubstr;

constexpr const char* kCp2112Parent = "virtual/misc/uhid/0003:10C4:EA90.0001";
constexpr const char* kCp2112Uevent =
    "DRIVER=cp2112\nHID_ID=0003:000010C4:0000EA90\nHID_NAME=Silicon Labs CP2112\n";

class GpioChipsTest : public GpioTest {
protected:
    // A machine with an SoC controller (gpiochip0), a CP2112 whose label says
    // so (gpiochip2), a CP2112 known by its device alone and one the user
    // may not open (gpiochip10, gpiochip11), and a 4-line expander (gpiochip3).
    void AddMachine() {
        FakeChip soc{.label = "pinctrl-bcm2711"};
        soc.lines = std::vector<FakeLine>(58);
        soc.lines[4] = {.name = "GPIO4", .consumer = "onewire", .used = true};
        AddChip(0, soc);
        AddChip(2);
        AddSysfsParent(2, kCp2112Parent, kCp2112Uevent);
        AddChip(10, FakeChip{.label = "renamed"});
        AddSysfsParent(10, "pci0000:00/usb1/1-2/1-2:1.0/0003:10C4:EA90.0002",
                       "HID_ID=0003:000010C4:0000EA90\n");
        AddChip(11).openError = EACCES;
        AddSysfsParent(11, "pci0000:00/usb1/1-3/1-3:1.0/0003:10C4:EA90.0003", "DRIVER=cp2112\n");
        FakeChip expander{.label = "cp2112_gpio"};
        expander.lines.resize(4);
        AddChip(3, expander);
    }
};

TEST_F(GpioChipsTest, ListsEveryChipWithItsLinesOrWhatKeepsItClosed) {
    AddMachine();
    const std::vector<GpioChip> chips = ListGpioChips(Options());
    ASSERT_EQ(chips.size(), 5u);
    EXPECT_EQ(chips[0].name, "gpiochip0");
    EXPECT_EQ(chips[0].device, ChipPath(0));
    EXPECT_EQ(chips[0].label, "pinctrl-bcm2711");
    EXPECT_EQ(chips[0].lineCount, 58u);
    EXPECT_FALSE(chips[0].bridge);
    EXPECT_TRUE(chips[0].problem.empty());
    ASSERT_EQ(chips[0].lines.size(), 58u);
    EXPECT_EQ(chips[0].lines[4].name, "GPIO4");
    EXPECT_EQ(chips[0].lines[4].consumer, "onewire");
    EXPECT_TRUE(chips[0].lines[4].used);
    EXPECT_FALSE(chips[0].lines[5].used);
    // In order of N, not of the names' text.
    EXPECT_EQ(chips[1].name, "gpiochip2");
    EXPECT_TRUE(chips[1].bridge);
    EXPECT_EQ(chips[2].name, "gpiochip3");
    EXPECT_EQ(chips[3].name, "gpiochip10");
    EXPECT_TRUE(chips[3].bridge) << "a CP2112 is known by its HID id too";
    EXPECT_EQ(chips[4].name, "gpiochip11");
    EXPECT_TRUE(chips[4].bridge) << "a chip that cannot be opened is known by its driver";
    EXPECT_TRUE(chips[4].label.empty());
    EXPECT_THAT(chips[4].problem, HasSubstr("permission denied"));
    EXPECT_THAT(chips[4].problem, HasSubstr("70-ostrel-gpio.rules"));
    EXPECT_EQ(gpio.openDescriptors(), 0);
}

TEST_F(GpioChipsTest, ANodeNamedLikeAChipThatIsNoneIsListedUnopened) {
    AddChip(0);
    // A serial line's device number behind the name gpiochip5.
    tree.File("dev/gpiochip5", "", 0600);
    FakeChip& impostor = gpio.Add(ChipPath(5), FakeChip{.major = 4, .minor = 64});
    AddCharDeviceEntry(tree.root(), 4, 64, "tty");
    const std::vector<GpioChip> chips = ListGpioChips(Options());
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_TRUE(chips[0].problem.empty());
    EXPECT_EQ(chips[1].name, "gpiochip5");
    EXPECT_TRUE(chips[1].label.empty());
    EXPECT_THAT(chips[1].problem, HasSubstr("is not a GPIO chip (it is a \"tty\" device)"));
    EXPECT_TRUE(impostor.calls.empty());
    EXPECT_EQ(gpio.openDescriptors(), 0);
}

TEST_F(GpioChipsTest, TheBridgesAreTheCp2112ChipsWithEightLinesNeverTheSocController) {
    AddMachine();
    std::vector<std::string> names;
    for (const GpioChip& chip : ListGpioBridges(Options()))
        names.push_back(chip.name);
    EXPECT_THAT(names, ::testing::ElementsAre("gpiochip2", "gpiochip10", "gpiochip11"));
}

TEST_F(GpioChipsTest, AChipIsFoundByNodeNameOrLabel) {
    AddMachine();
    EXPECT_EQ(FindGpioChip("/dev/gpiochip3", Options()), ChipPath(3));
    EXPECT_EQ(FindGpioChip("gpiochip10", Options()), ChipPath(10));
    EXPECT_EQ(FindGpioChip("pinctrl-bcm2711", Options()), ChipPath(0));
    EXPECT_EQ(FindGpioChip("renamed", Options()), ChipPath(10));
}

TEST_F(GpioChipsTest, ALabelNoChipOrSeveralChipsHaveIsRefusedNamingTheChips) {
    AddMachine();
    const auto none = ErrorFrom([&] { FindGpioChip("gpio-mockup", Options()); });
    ASSERT_TRUE(none);
    EXPECT_EQ(none->code(), ErrorCode::DeviceUnavailable);
    EXPECT_THAT(none->detail(),
                HasSubstr("No GPIO chip is labelled \"gpio-mockup\" (the machine has gpiochip0 "
                          "\"pinctrl-bcm2711\" with 58 lines, gpiochip2 \"cp2112_gpio\" with 8 "
                          "lines"));
    EXPECT_THAT(none->detail(), HasSubstr("gpiochip11 (cannot be opened)"));
    const auto several = ErrorFrom([&] { FindGpioChip("cp2112_gpio", Options()); });
    ASSERT_TRUE(several);
    EXPECT_EQ(several->code(), ErrorCode::DeviceUnavailable);
    EXPECT_THAT(several->detail(),
                HasSubstr("Several GPIO chips are labelled \"cp2112_gpio\" (gpiochip2, "
                          "gpiochip3): ask for one by its name, as in --port gpio:gpiochip2"));
}

TEST_F(GpioChipsTest, AMachineWithoutChipsSaysSo) {
    const auto error = ErrorFrom([&] { FindGpioChip("cp2112_gpio", Options()); });
    ASSERT_TRUE(error);
    EXPECT_THAT(error->detail(), HasSubstr("the machine has no GPIO chip"));
    EXPECT_TRUE(ListGpioChips(Options()).empty());
}

}  // namespace
}  // namespace ostrel::testing
