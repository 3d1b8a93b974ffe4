#include "ports/gpio/gpio_port.h"

#include <poll.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/runtime_error.h"
#include "tests/ports/gpio/gpio_test.h"
#include "tests/support/error_from.h"
#include "tests/support/row_name.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::ErrorFrom;
using ::testing::HasSubstr;

// Eight lines named as a Raspberry Pi's header names them, some taken.
FakeChip NamedChip() {
    FakeChip chip{.label = "pinctrl-bcm2711"};
    chip.lines = {{.name = "ID_SDA"}, {.name = "ID_SCL"}, {.name = "GPIO2"}, {.name = "GPIO3"},
                  {.name = "GPIO4"},  {.name = "GPIO5"},  {.name = "GPIO6"}, {.name = "GPIO7"},
                  {.name = "GPIO8"},  {.name = "GPIO9"},  {.name = "GPIO10"}};
    return chip;
}

class GpioPortTest : public GpioTest {};

TEST_F(GpioPortTest, HoldsTheLinesAsOutputsThatKeepTheirLevelsUntilItGoes) {
    FakeChip& chip = AddChip(0);
    chip.SetLevels(0x81);
    chip.lines[0].output = true;  // driven high by an earlier holder; the rest are inputs
    {
        GpioPort port(ChipPath(0), {}, Options());
        EXPECT_EQ(port.id(), "gpiochip0");
        EXPECT_EQ(port.label(), "cp2112_gpio");
        EXPECT_EQ(port.description(), "GPIO chip gpiochip0 (cp2112_gpio) lines 0-7");
        EXPECT_THAT(port.offsets(), ElementsAre(0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u));
        EXPECT_GE(port.watchDescriptor(), 0);
        // One request for all eight lines, read as they are, then made
        // outputs at the levels read; the chip itself is closed again.
        EXPECT_THAT(chip.calls,
                    ElementsAre("open", "chipinfo", "request 0,1,2,3,4,5,6,7 ostrel as-is",
                                "get mask ff", "config output values 81 mask ff", "close"));
        EXPECT_EQ(chip.levels(), 0x81);
        for (const FakeLine& line : chip.lines) {
            EXPECT_TRUE(line.output);
            EXPECT_EQ(line.consumer, "ostrel");
        }
        chip.calls.clear();
    }
    // Releasing sends nothing: the lines stay outputs at their levels.
    EXPECT_THAT(chip.calls, ElementsAre("release"));
    EXPECT_EQ(chip.levels(), 0x81);
    EXPECT_TRUE(chip.lines[7].output);
    EXPECT_FALSE(chip.lines[7].used);
    EXPECT_EQ(gpio.openDescriptors(), 0);
}

struct BitCase {
    const char* what;
    std::vector<std::string> lines;  // the request's line list
    std::uint8_t before;             // the chip's lines 0-7
    bool set;
    std::uint8_t bit;
    std::vector<std::string> calls;  // what the request is sent
    std::uint8_t after;              // the chip's lines 0-7
    std::uint8_t read;               // what ReadPort gives then
};

void PrintTo(const BitCase& c, std::ostream* os) {
    *os << c.what;
}

const BitCase kBitCases[] = {
    {"set line 0", {}, 0x00, true, 0, {"set mask 01 bits 01"}, 0x01, 0x01},
    {"set line 7 leaves the others", {}, 0x05, true, 7, {"set mask 80 bits 80"}, 0x85, 0x85},
    {"clear line 2 leaves the others", {}, 0xff, false, 2, {"set mask 04 bits 00"}, 0xfb, 0xfb},
    {"set a high line changes nothing", {}, 0x10, true, 4, {"set mask 10 bits 10"}, 0x10, 0x10},
    {"data line 0 is the first listed line",
     {"5", "3", "7"},
     0x00,
     true,
     0,
     {"set mask 01 bits 01"},
     0x20,
     0x01},
    {"data line 2 is the third listed line",
     {"5", "3", "7"},
     0xa8,
     false,
     2,
     {"set mask 04 bits 00"},
     0x28,
     0x03},
    {"an unmapped data line reads low; clearing it sends nothing",
     {"5", "3", "7"},
     0xff,
     false,
     6,
     {},
     0xff,
     0x07},
};

class GpioBitTest : public GpioPortTest, public ::testing::WithParamInterface<BitCase> {};

TEST_P(GpioBitTest, SetsTheOneLineAndReadsTheLinesFromTheKernel) {
    const BitCase& c = GetParam();
    FakeChip& chip = AddChip(0);
    chip.SetLevels(c.before);
    GpioPort port(ChipPath(0), c.lines, Options());
    chip.calls.clear();
    if (c.set) {
        port.SetBit(888, Bit(c.bit));
    } else {
        port.ClearBit(888, Bit(c.bit));
    }
    EXPECT_THAT(chip.calls, ElementsAreArray(c.calls));
    EXPECT_EQ(chip.levels(), c.after);
    chip.calls.clear();
    EXPECT_EQ(port.ReadPort(888), c.read);
    const std::string mask = c.lines.empty() ? "ff" : "07";
    EXPECT_THAT(chip.calls, ElementsAre("get mask " + mask));
}

INSTANTIATE_TEST_SUITE_P(Lines, GpioBitTest, ::testing::ValuesIn(kBitCases), testing::ByRowName{});

TEST_F(GpioPortTest, ActiveLowLinesTakeTheKernelsFlagAndKeepTheirWires) {
    FakeChip& chip = AddChip(0);
    chip.SetLevels(0x05);
    GpioPort port(ChipPath(0), {}, Options());
    chip.calls.clear();
    EXPECT_TRUE(port.TakeActiveLow(0x03));
    // Read as the wires are, then given again inverted for lines 0 and 1,
    // whose flags become output and active-low (0a).
    EXPECT_THAT(chip.calls,
                ElementsAre("get mask ff", "config output values 06 mask ff flags 0a mask 03"));
    EXPECT_EQ(chip.levels(), 0x05);
    EXPECT_EQ(port.ReadPort(888), 0x06);
    port.SetBit(888, Bit(0));  // on: its wire goes low
    EXPECT_EQ(chip.levels(), 0x04);
    port.ClearBit(888, Bit(1));  // off: its wire goes high
    EXPECT_EQ(chip.levels(), 0x06);
    port.SetBit(888, Bit(2));  // not inverted
    EXPECT_EQ(chip.levels(), 0x06);
    EXPECT_EQ(port.ReadPort(888), 0x05);
}

TEST_F(GpioPortTest, ActiveLowCountsOnlyTheMappedLines) {
    FakeChip& chip = AddChip(0);
    GpioPort port(ChipPath(0), {"5", "3", "7"}, Options());
    chip.calls.clear();
    EXPECT_TRUE(port.TakeActiveLow(0x00));
    EXPECT_TRUE(chip.calls.empty());
    EXPECT_TRUE(port.TakeActiveLow(0x0c));  // data line 3 has no chip line
    EXPECT_THAT(chip.calls,
                ElementsAre("get mask 07", "config output values 04 mask 07 flags 0a mask 04"));
    EXPECT_FALSE(chip.lines[7].high);  // data line 2's wire kept low: it reads on
    EXPECT_EQ(port.ReadPort(888), 0x04);
}

TEST_F(GpioPortTest, ReadsTheKernelEveryTimeInsteadOfRememberingWhatItSet) {
    FakeChip& chip = AddChip(0);
    GpioPort port(ChipPath(0), {}, Options());
    port.SetBit(888, Bit(1));
    chip.SetLevels(0x40);  // another program's doing, or the chip's own
    EXPECT_EQ(port.ReadPort(888), 0x40);
    chip.SetLevels(0x41);
    EXPECT_EQ(port.ReadPort(888), 0x41);
}

struct MapCase {
    const char* what;
    std::vector<std::string> lines;
    std::vector<unsigned> offsets;  // empty: the request is refused
    const char* description;        // or the words of the refusal
    bool readsNames;                // asks the kernel for the lines' names
};

void PrintTo(const MapCase& c, std::ostream* os) {
    *os << c.what;
}

const MapCase kMapCases[] = {
    {"lines 0-7 when none are listed",
     {},
     {0, 1, 2, 3, 4, 5, 6, 7},
     "GPIO chip gpiochip4 (pinctrl-bcm2711) lines 0-7",
     false},
    {"offsets in a row",
     {"2", "3", "4", "5"},
     {2, 3, 4, 5},
     "GPIO chip gpiochip4 (pinctrl-bcm2711) lines 2-5",
     false},
    {"offsets out of order",
     {"9", "2"},
     {9, 2},
     "GPIO chip gpiochip4 (pinctrl-bcm2711) lines 9,2",
     false},
    {"names",
     {"GPIO10", "GPIO4"},
     {10, 4},
     "GPIO chip gpiochip4 (pinctrl-bcm2711) lines GPIO10,GPIO4",
     true},
    {"names and offsets mixed",
     {"GPIO8", "3", "ID_SDA"},
     {8, 3, 0},
     "GPIO chip gpiochip4 (pinctrl-bcm2711) lines GPIO8,3,ID_SDA",
     true},
    {"one line", {"GPIO7"}, {7}, "GPIO chip gpiochip4 (pinctrl-bcm2711) line GPIO7", true},
    {"an offset the chip does not have",
     {"1", "11"},
     {},
     "has 11 lines (0-10), so it has no line 11",
     false},
    {"a name the chip does not have",
     {"GPIO17"},
     {},
     "has no line named \"GPIO17\" (its lines are named ID_SDA, ID_SCL, GPIO2",
     true},
    {"the same line by name and by offset",
     {"4", "GPIO4"},
     {},
     "Line 4 of GPIO chip gpiochip4 "
     "(pinctrl-bcm2711) is given twice (as \"GPIO4\")",
     true},
};

class GpioMapTest : public GpioPortTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(GpioMapTest, MapsDataLinesToTheListedLines) {
    const MapCase& c = GetParam();
    FakeChip& chip = AddChip(4, NamedChip());
    bool askedNames = false;
    if (c.offsets.empty()) {
        const auto error = ErrorFrom([&] { GpioPort port(ChipPath(4), c.lines, Options()); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), ErrorCode::DeviceUnavailable);
        EXPECT_THAT(error->detail(), HasSubstr(c.description));
        EXPECT_THAT(error->detail(), HasSubstr("--port gpio:CHIP:L0,L1"));
        EXPECT_THAT(chip.calls,
                    ::testing::Not(::testing::Contains(::testing::StartsWith("request"))));
    } else {
        GpioPort port(ChipPath(4), c.lines, Options());
        EXPECT_EQ(port.offsets(), c.offsets);
        EXPECT_EQ(port.description(), c.description);
        std::string requested = "request ";
        for (std::size_t i = 0; i < c.offsets.size(); ++i)
            requested += (i ? "," : "") + std::to_string(c.offsets[i]);
        EXPECT_THAT(chip.calls, ::testing::Contains(requested + " ostrel as-is"));
    }
    for (const std::string& call : chip.calls)
        askedNames = askedNames || call.starts_with("lineinfo");
    EXPECT_EQ(askedNames, c.readsNames);
}

INSTANTIATE_TEST_SUITE_P(Map, GpioMapTest, ::testing::ValuesIn(kMapCases), testing::ByRowName{});

TEST_F(GpioPortTest, ADriverThatNamesNoLinesIsSaidToNeedOffsets) {
    AddChip(0);
    const auto error = ErrorFrom([&] { GpioPort port(ChipPath(0), {"GPIO1"}, Options()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::DeviceUnavailable);
    EXPECT_THAT(error->detail(), HasSubstr("its driver names no lines: give offsets"));
}

TEST_F(GpioPortTest, RaisingAnUnmappedDataLineNamesTheChipAndItsLines) {
    FakeChip& chip = AddChip(0);
    GpioPort port(ChipPath(0), {"6", "7"}, Options());
    chip.calls.clear();
    const auto error = ErrorFrom([&] { port.SetBit(888, Bit(2)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::DeviceUnavailable);
    EXPECT_THAT(error->detail(),
                HasSubstr("GPIO chip gpiochip0 (cp2112_gpio) drives data lines 0-1 only (lines "
                          "6-7), so data line 2 cannot be raised"));
    EXPECT_TRUE(chip.calls.empty());
}

// How a failure shows: which call fails and how, and what the error says.
struct ErrorCase {
    const char* what;
    std::function<void(FakeChip&, std::string& path)> arrange;
    ErrorCode code;
    std::vector<std::string> words;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.what;
}

const ErrorCase kOpenErrors[] = {
    {"a line held by another program names it",
     [](FakeChip& chip, std::string&) {
         chip.lines[3].used = true;
         chip.lines[3].consumer = "gpioset";
     },
     ErrorCode::DeviceUnavailable,
     {"Line 3 of GPIO chip gpiochip0 (cp2112_gpio) is held by \"gpioset\"", "end that program"}},
    {"a line held without a name says so",
     [](FakeChip& chip, std::string&) { chip.lines[6].used = true; },
     ErrorCode::DeviceUnavailable,
     {"Line 6 of", "held by a consumer that gives no name"}},
    {"a refused open names the node, owner, mode and the rule",
     [](FakeChip& chip, std::string&) { chip.openError = EACCES; },
     ErrorCode::PermissionDenied,
     {"gpiochip0 (owner ", ", mode 0600): permission denied", "70-ostrel-gpio.rules", "uaccess"}},
    {"a missing node",
     [](FakeChip&, std::string& path) { path += "9"; },
     ErrorCode::FileNotFound,
     {"gpiochip09 does not exist"}},
    {"a chip that has gone",
     [](FakeChip& chip, std::string&) { chip.unplugged = true; },
     ErrorCode::DeviceUnavailable,
     {"has no GPIO chip behind it"}},
    {"a node that is no GPIO chip",
     [](FakeChip& chip, std::string&) { chip.errors[FakeGpio::kChipInfo] = ENOTTY; },
     ErrorCode::DeviceUnavailable,
     {"is not a GPIO chip"}},
    {"making outputs fails",
     [](FakeChip& chip, std::string&) { chip.errors[FakeGpio::kSetConfig] = EIO; },
     ErrorCode::DeviceIoError,
     {"Making outputs of the lines of GPIO chip gpiochip0", "failed"}},
};

class GpioOpenErrorTest : public GpioPortTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(GpioOpenErrorTest, SaysWhatKeepsTheChipFromServing) {
    const ErrorCase& c = GetParam();
    FakeChip& chip = AddChip(0);
    AddSysfsParent(0, "virtual/misc/uhid/0003:10C4:EA90.0001", "DRIVER=cp2112\n");
    std::string path = ChipPath(0);
    c.arrange(chip, path);
    const auto error = ErrorFrom([&] { GpioPort port(path, {}, Options()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), c.code) << error->what();
    for (const std::string& word : c.words)
        EXPECT_THAT(error->detail(), HasSubstr(word));
    EXPECT_EQ(gpio.openDescriptors(), 0) << "a failed open leaves nothing open";
}

INSTANTIATE_TEST_SUITE_P(Open, GpioOpenErrorTest, ::testing::ValuesIn(kOpenErrors),
                         testing::ByRowName{});

// A node asked for that is no GPIO chip: told from its type and sysfs entry
// alone, never opened.
struct OtherNodeCase {
    const char* what;
    const char* node;
    mode_t type;
    unsigned major;
    unsigned minor;
    const char* subsystem;  // its sysfs entry names; nullptr for none
    const char* kind;       // what the error says it is
};

void PrintTo(const OtherNodeCase& c, std::ostream* os) {
    *os << c.what;
}

const OtherNodeCase kOtherNodes[] = {
    {"a watchdog, which arms on being opened", "dev/watchdog", S_IFCHR, 10, 130, "misc",
     "it is a \"misc\" device"},
    {"a serial line, whose modem lines rise on being opened", "dev/ttyS0", S_IFCHR, 4, 64, "tty",
     "it is a \"tty\" device"},
    {"a character device sysfs does not know", "dev/gpiochip7", S_IFCHR, 254, 7, nullptr,
     "it is a character device the kernel names no subsystem for"},
    {"a block device", "dev/sda", S_IFBLK, 8, 0, "block", "it is not a character device"},
    {"a regular file", "tmp/chip", S_IFREG, 0, 0, nullptr, "it is not a character device"},
};

class GpioOtherNodeTest : public GpioPortTest,
                          public ::testing::WithParamInterface<OtherNodeCase> {};

TEST_P(GpioOtherNodeTest, IsRefusedWithoutBeingOpened) {
    const OtherNodeCase& c = GetParam();
    AddChip(0);  // a real chip beside it, 254:0
    tree.File(c.node, "", 0600);
    FakeChip& node =
        gpio.Add(tree.Path(c.node), FakeChip{.type = c.type, .major = c.major, .minor = c.minor});
    if (c.subsystem)
        AddCharDeviceEntry(tree.root(), c.major, c.minor, c.subsystem);
    const auto error = ErrorFrom([&] { GpioPort port(tree.Path(c.node), {}, Options()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::DeviceUnavailable);
    EXPECT_THAT(error->detail(), HasSubstr(tree.Path(c.node) + " is not a GPIO chip (" + c.kind +
                                           "), so it was not opened"));
    EXPECT_TRUE(node.calls.empty()) << "opened: " << ::testing::PrintToString(node.calls);
    EXPECT_EQ(gpio.openDescriptors(), 0);
}

INSTANTIATE_TEST_SUITE_P(Node, GpioOtherNodeTest, ::testing::ValuesIn(kOtherNodes),
                         testing::ByRowName{});

TEST_F(GpioPortTest, ARefusedOpenOfAnotherChipNamesItsGroupInsteadOfTheRule) {
    FakeChip& chip = AddChip(0, NamedChip());
    chip.openError = EACCES;
    // Its group may read and write it, as a Raspberry Pi's gpio group may.
    ::chmod(ChipPath(0).c_str(), 0660);
    ::chown(ChipPath(0).c_str(), 0, 65534);
    const auto error = ErrorFrom([&] { GpioPort port(ChipPath(0), {}, Options()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::PermissionDenied);
    EXPECT_THAT(error->detail(),
                HasSubstr("mode 0660): permission denied. To use it, join group "));
    EXPECT_THAT(error->detail(), ::testing::Not(HasSubstr("70-ostrel-gpio.rules")));
}

TEST_F(GpioPortTest, AChipThatGoesIsAnnouncedAndEveryCallSaysItHasGone) {
    AddChip(0);
    GpioPort port(ChipPath(0), {}, Options());
    port.CheckDevice();
    pollfd watch{port.watchDescriptor(), POLLIN, 0};
    EXPECT_EQ(::poll(&watch, 1, 0), 0) << "nothing to read while the chip is there";
    // Other devices come and go: the watch wakes, reads them and is quiet again.
    gpio.Announce("add@/devices/pci0000:00/usb1/1-1", {"ACTION=add"});
    gpio.Announce("remove@/devices/virtual/misc/uhid/0003:10C4:EA90.0002/gpiochip01");
    EXPECT_EQ(::poll(&watch, 1, 0), 1);
    port.CheckDevice();
    EXPECT_EQ(::poll(&watch, 1, 0), 0) << "the announcements read are gone";

    gpio.Unplug(ChipPath(0));
    EXPECT_EQ(::poll(&watch, 1, 0), 1);
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { port.CheckDevice(); }, [&] { port.SetBit(888, Bit(0)); },
             [&] { port.ClearBit(888, Bit(0)); }, [&] { port.ReadPort(888); }}) {
        const auto error = ErrorFrom(call);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), ErrorCode::DeviceUnavailable);
        EXPECT_THAT(error->detail(), HasSubstr("GPIO chip gpiochip0 (cp2112_gpio) ("));
        EXPECT_THAT(error->detail(), HasSubstr("has gone"));
    }
}

TEST_F(GpioPortTest, TheAnnouncedRemovalAloneTellsTheChipHasGone) {
    AddChip(3);
    GpioPort port(ChipPath(3), {}, Options());
    // The announcement may come before the request hangs up.
    gpio.Announce("remove@/devices/virtual/misc/uhid/0003:10C4:EA90.0001/gpiochip3");
    const auto error = ErrorFrom([&] { port.CheckDevice(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::DeviceUnavailable);
    EXPECT_THAT(error->detail(),
                HasSubstr("gpiochip3 (cp2112_gpio) (" + ChipPath(3) + ") has gone"));
}

TEST_F(GpioPortTest, WithoutAnnouncementsTheRequestIsWatched) {
    AddChip(0);
    gpio.noDeviceEvents = true;
    GpioPort port(ChipPath(0), {}, Options());
    pollfd watch{port.watchDescriptor(), POLLIN, 0};
    EXPECT_EQ(::poll(&watch, 1, 0), 0);
    gpio.Unplug(ChipPath(0));
    EXPECT_EQ(::poll(&watch, 1, 0), 1) << "the request hangs up";
    const auto error = ErrorFrom([&] { port.CheckDevice(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::DeviceUnavailable);
}

TEST_F(GpioPortTest, AFailingCallIsAnIoErrorNamingIt) {
    FakeChip& chip = AddChip(0);
    GpioPort port(ChipPath(0), {}, Options());
    chip.errors[FakeGpio::kSetValues] = EIO;
    chip.errors[FakeGpio::kGetValues] = EIO;
    const auto set = ErrorFrom([&] { port.SetBit(888, Bit(5)); });
    ASSERT_TRUE(set);
    EXPECT_EQ(set->code(), ErrorCode::DeviceIoError);
    EXPECT_THAT(set->detail(), HasSubstr("Setting data line 5 of GPIO chip gpiochip0"));
    const auto read = ErrorFrom([&] { port.ReadPort(888); });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->code(), ErrorCode::DeviceIoError);
    EXPECT_THAT(read->detail(), HasSubstr("Reading the lines of GPIO chip gpiochip0"));
}

}  // namespace
}  // namespace ostrel::testing
