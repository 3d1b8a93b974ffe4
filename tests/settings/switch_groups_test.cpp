// Which switch groups have a single member.

#include "settings/switch_groups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_record.h"
#include "tests/support/row_name.h"

namespace ostrel::testing {
namespace {

struct LoneGroupCase {
    std::string what;
    std::array<int, kBitCount> modes;
    std::vector<int> lone;
};

const LoneGroupCase kLoneGroupCases[] = {
    {"no groups at all", {0, 1, 2, 3, 0, 1, 0, 1}, {}},
    {"every group with two members", {4, 4, 5, 5, 6, 6, 7, 7}, {}},
    {"group 1 alone", {4, 0, 0, 0, 0, 0, 0, 0}, {1}},
    {"group 4 alone on bit 7", {0, 0, 0, 0, 0, 0, 0, 7}, {4}},
    {"groups 2 and 3 alone, 1 with three members", {4, 4, 4, 5, 6, 0, 0, 0}, {2, 3}},
    {"every group alone, in group order", {7, 6, 5, 4, 0, 0, 0, 0}, {1, 2, 3, 4}},
    {"modes outside 0..7 belong to no group", {-1, 8, 4, 3, -32768, 32767, 0, 4}, {}},
};

class LoneSwitchGroupsTable : public ::testing::TestWithParam<LoneGroupCase> {};

TEST_P(LoneSwitchGroupsTable, NamesEachGroupWithExactlyOneMember) {
    const LoneGroupCase& row = GetParam();
    std::array<BitMode, kBitCount> modes{};
    for (std::size_t i = 0; i < kBitCount; ++i)
        modes[i] = static_cast<BitMode>(row.modes[i]);
    EXPECT_EQ(LoneSwitchGroups(modes), row.lone);
}

INSTANTIATE_TEST_SUITE_P(Table, LoneSwitchGroupsTable, ::testing::ValuesIn(kLoneGroupCases),
                         ByRowName());

// Every mode's word, as the messages of every control name it.
TEST(ModeWord, NamesEachModeOnceForEveryMessage) {
    struct Row {
        int mode;
        std::string_view word;
    };
    const Row rows[] = {{-1, "undefined"},   {0, "none"},      {1, "toggle"},
                        {2, "momentary"},    {3, "latched"},   {4, "switch group"},
                        {7, "switch group"}, {8, "undefined"}, {-32768, "undefined"}};
    for (const Row& row : rows)
        EXPECT_EQ(ModeWord(static_cast<BitMode>(row.mode)), row.word) << "mode " << row.mode;
}

}  // namespace
}  // namespace ostrel::testing
