// The one reading of "prefix + number" names, shared by the device lists and
// the port requests.

#include "ports/numbered_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_tree.h"

namespace ostrel::testing {
namespace {

TEST(NumberedName, TakesDigitsOnlyAfterThePrefix) {
    struct Case {
        const char* text;
        const char* prefix;
        std::optional<int> number;
    };
    const Case cases[] = {
        {"parport0", "parport", 0},
        {"parport12", "parport", 12},
        {"/dev/hidraw3", "/dev/hidraw", 3},
        {"parport", "parport", std::nullopt},           // no number
        {"parportx", "parport", std::nullopt},          // not a number
        {"parport0 ", "parport", std::nullopt},         // more text after it
        {"parport-1", "parport", std::nullopt},         // a sign
        {"parport+1", "parport", std::nullopt},         // a sign
        {"parport 1", "parport", std::nullopt},         // a blank
        {"default", "parport", std::nullopt},           // another name
        {"Parport0", "parport", std::nullopt},          // the prefix is exact
        {"hidraw99999999999", "hidraw", std::nullopt},  // past an int
        {"/dev/parport0/../x", "/dev/parport", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NumberAfterPrefix(c.text, c.prefix), c.number);
    }
}

// A device folder as the lists read it: the numbered names only, in the
// order of their numbers (10 after 9, not after 1), whatever else is there.
TEST(NumberedName, ListsTheNumberedEntriesOfAFolderInNumberOrder) {
    testing::TempTree tree;
    for (const char* name : {"dev/hidraw10", "dev/hidraw9", "dev/hidraw1", "dev/hidraw",
                             "dev/hidrawx", "dev/hidraw2.bak", "dev/gpiochip0", "dev/null"})
        tree.File(name);
    tree.File("dev/hidraw3/inside");  // a folder counts as an entry too
    const std::vector<std::pair<int, std::string>> want{
        {1, "hidraw1"}, {3, "hidraw3"}, {9, "hidraw9"}, {10, "hidraw10"}};
    EXPECT_EQ(NumberedEntries(tree.Path("dev"), "hidraw"), want);
    EXPECT_TRUE(NumberedEntries(tree.Path("missing"), "hidraw").empty());
}

}  // namespace
}  // namespace ostrel::testing
