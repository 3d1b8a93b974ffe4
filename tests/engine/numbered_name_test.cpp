// The one reading of "prefix + number" names, shared by the device lists and
// the port requests.

#include "engine/numbered_name.h"

#include <gtest/gtest.h>

#include <optional>

namespace ostrel {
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

}  // namespace
}  // namespace ostrel
