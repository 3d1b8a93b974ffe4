#include "ports/port_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/row_name.h"
#include "tests/support/temp_tree.h"

namespace ostrel::testing {
namespace {

struct FakePort {
    int number;
    std::string baseAddr;  // contents of base-addr as the kernel writes it
    bool deviceNode = true;
};

struct ChoiceCase {
    const char* name;  // what the row proves
    std::vector<FakePort> ports;
    std::vector<std::string> otherFiles;  // e.g. a USB printer node
    std::int32_t address;
    std::string expected;  // "/dev/parportN" under the fake root, or "" for the simulated port
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class PortChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(PortChoiceTest, ChoosesTheDeviceServingTheAddress) {
    const ChoiceCase& c = GetParam();
    testing::TempTree tree;
    tree.File("proc/sys/dev/parport/default/timeslice", "200\n");
    for (const FakePort& port : c.ports) {
        const std::string name = "parport" + std::to_string(port.number);
        tree.File("proc/sys/dev/parport/" + name + "/base-addr", port.baseAddr);
        tree.File("proc/sys/dev/parport/" + name + "/devices/active", "none\n");
        if (port.deviceNode)
            tree.File("dev/" + name);
    }
    for (const std::string& file : c.otherFiles)
        tree.File(file);

    const std::string expected = c.expected.empty() ? "" : tree.root() + c.expected;
    EXPECT_EQ(ChooseParportDevice(c.address, tree.root()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortChoiceTest,
    ::testing::Values(
        ChoiceCase{"MatchingBaseAddressWinsOverOrder",
                   {{0, "632\t0\n"}, {1, "888\t1912\n"}},
                   {},
                   888,
                   "/dev/parport1"},
        ChoiceCase{"SecondAddressMatchesTheFirstPort",
                   {{0, "632\t0\n"}, {1, "888\t1912\n"}},
                   {},
                   632,
                   "/dev/parport0"},
        ChoiceCase{"FirstPortMeansAPciCardAtAnotherAddress",
                   {{0, "53264\t53256\n"}},
                   {},
                   888,
                   "/dev/parport0"},
        ChoiceCase{"SecondPortWithOnlyOnePortIsSimulated", {{0, "888\t0\n"}}, {}, 632, ""},
        ChoiceCase{"SecondPortIsTheSecondLowestNumber",
                   {{0, "53264\t0\n"}, {1, "53280\t0\n"}},
                   {},
                   632,
                   "/dev/parport1"},
        ChoiceCase{"PortsAreOrderedByNumberNotByName",
                   {{10, "53280\t0\n"}, {2, "53264\t0\n"}},
                   {},
                   632,
                   "/dev/parport10"},
        ChoiceCase{"NoPortsIsSimulated", {}, {}, 888, ""},
        ChoiceCase{"UsbPrinterOnlyIsSimulated", {}, {"dev/usb/lp0", "dev/lp0"}, 888, ""},
        ChoiceCase{"PortWithoutPpdevNodeDoesNotCount",
                   {{0, "888\t1912\n", false}, {1, "53264\t0\n"}},
                   {},
                   888,
                   "/dev/parport1"},
        ChoiceCase{"OtherAddressMatchingAPort",
                   {{0, "888\t0\n"}, {1, "956\t0\n"}},
                   {},
                   956,
                   "/dev/parport1"},
        ChoiceCase{"OtherAddressMatchingNoPortIsSimulated", {{0, "888\t0\n"}}, {}, 956, ""}),
    testing::ByRowName());

TEST(PortChoice, MissingProcTreeMeansNoPorts) {
    testing::TempTree tree;
    tree.File("dev/parport0");
    EXPECT_TRUE(ListParports(tree.root()).empty());
    EXPECT_EQ(ChooseParportDevice(888, tree.root()), "");
}

TEST(PortChoice, ListsPortsWithTheirBaseAddresses) {
    testing::TempTree tree;
    tree.File("proc/sys/dev/parport/parport1/base-addr", "53264\t53256\n")
        .File("proc/sys/dev/parport/parport0/base-addr", "888\t1912\n")
        .File("dev/parport0")
        .File("dev/parport1");
    const std::vector<ParportInfo> ports = ListParports(tree.root());
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].number, 0);
    EXPECT_EQ(ports[0].baseAddress, 888);
    EXPECT_EQ(ports[0].device, tree.Path("dev/parport0"));
    EXPECT_EQ(ports[1].number, 1);
    EXPECT_EQ(ports[1].baseAddress, 0xd010);
}

}  // namespace
}  // namespace ostrel::testing
