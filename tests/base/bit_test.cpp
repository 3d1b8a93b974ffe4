// A data line number that cannot be anything but 0..7.

#include "base/bit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "tests/support/error_from.h"

namespace ostrel::testing {
namespace {

using ::testing::HasSubstr;

TEST(Bit, HoldsEachLineWithItsWeight) {
    for (int i = 0; i < 8; ++i) {
        const Bit bit(i);
        EXPECT_EQ(bit.index(), static_cast<std::size_t>(i));
        EXPECT_EQ(bit.mask(), 1u << i);
    }
    EXPECT_EQ(Bit(std::uint8_t{7}), Bit(std::size_t{7}));
}

TEST(Bit, RefusesEveryOtherNumberAsAnInvalidPropertyValue) {
    const struct {
        const char* shown;
        std::function<void()> make;
    } rows[] = {
        {"8", [] { (void)Bit(8); }},
        {"-1", [] { (void)Bit(-1); }},
        {"256", [] { (void)Bit(std::uint16_t{256}); }},
        {"18446744073709551615", [] { (void)Bit(std::numeric_limits<std::size_t>::max()); }},
    };
    for (const auto& row : rows) {
        const auto error = ErrorFrom(row.make);
        ASSERT_TRUE(error.has_value()) << row.shown;
        EXPECT_EQ(error->number(), 380) << row.shown;
        EXPECT_THAT(error->detail(), HasSubstr(std::string("data line ") + row.shown + " "));
    }
}

}  // namespace
}  // namespace ostrel::testing
