// The line policy file: what each key and value gives, the durations, every
// refusal with its line, the check against the bits' modes, and where the
// file is looked for.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

#include "base/runtime_error.h"
#include "settings/line_policy.h"
#include "tests/support/error_from.h"
#include "tests/support/row_name.h"
#include "tests/support/temp_dir.h"

namespace ostrel::testing {
namespace {

using std::chrono::milliseconds;
using testing::ErrorFrom;
using testing::TempDir;
using testing::WriteBytes;

LinePolicy With(void (*change)(LinePolicy&)) {
    LinePolicy policy;
    policy.file = "lines.conf";
    change(policy);
    return policy;
}

struct GoodCase {
    const char* what;
    const char* text;
    LinePolicy expected;
};

void PrintTo(const GoodCase& row, std::ostream* os) {
    *os << row.what;
}

const GoodCase kGoodCases[] = {
    {"an empty file asks nothing", "", With([](LinePolicy&) {})},
    {"comments and blank lines are skipped", "# heater\n\n  # pump\n", With([](LinePolicy&) {})},
    {"every line key", R"(line.0.active_low = yes
line.0.at_start = high
line.0.pulse = 250ms
line.0.max_on = 2h
line.7.at_start = last
line.6.at_start = low
line.5.active_low = no
)",
     With([](LinePolicy& p) {
         p.lines[0].activeLow = true;
         p.lines[0].atStart = StartLevel::High;
         p.lines[0].atStartLine = 2;
         p.lines[0].pulse = milliseconds(250);
         p.lines[0].maxOn = milliseconds(7'200'000);
         p.lines[0].maxOnLine = 4;
         p.lines[7].atStart = StartLevel::Last;
         p.lines[7].atStartLine = 5;
         p.lines[6].atStartLine = 6;
     })},
    {"every group key",
     "group.1.at_start = last\ngroup.4.dead_time = 1.5s\ngroup.2.at_start = first",
     With([](LinePolicy& p) {
         p.groups[0].atStart = GroupStart::Last;
         p.groups[3].deadTime = milliseconds(1500);
     })},
    {"durations in each unit",
     "line.1.pulse = 40\nline.2.pulse = 2s\nline.3.max_on = 5min\n"
     "line.4.max_on = 0.5h\nline.5.pulse = 1h",
     With([](LinePolicy& p) {
         p.lines[1].pulse = milliseconds(40);
         p.lines[2].pulse = milliseconds(2000);
         p.lines[3].maxOn = milliseconds(300'000);
         p.lines[3].maxOnLine = 3;
         p.lines[4].maxOn = milliseconds(1'800'000);
         p.lines[4].maxOnLine = 4;
         p.lines[5].pulse = milliseconds(3'600'000);
     })},
    {"the longest safety off", "line.1.max_on = 2147483647", With([](LinePolicy& p) {
         p.lines[1].maxOn = milliseconds(2'147'483'647);
         p.lines[1].maxOnLine = 1;
     })},
    {"blanks around key and value, CR LF line ends", "  line.3.active_low\t=\tyes \r\n",
     With([](LinePolicy& p) { p.lines[3].activeLow = true; })},
};

class GoodPolicy : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodPolicy, Parses) {
    EXPECT_EQ(ParseLinePolicy(GetParam().text, "lines.conf"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(LinePolicy, GoodPolicy, ::testing::ValuesIn(kGoodCases),
                         testing::ByRowName());

struct BadCase {
    const char* what;
    const char* text;
    const char* detail;
};

void PrintTo(const BadCase& row, std::ostream* os) {
    *os << row.what;
}

const BadCase kBadCases[] = {
    {"an unknown field", "\nline.1.inverted = yes",
     "\"lines.conf\" line 2: unknown key \"line.1.inverted\""},
    {"a bit past 7", "line.8.at_start = high",
     "\"lines.conf\" line 1: unknown key \"line.8.at_start\""},
    {"a group 0", "group.0.at_start = last",
     "\"lines.conf\" line 1: unknown key \"group.0.at_start\""},
    {"a group past 4", "group.5.dead_time = 1s",
     "\"lines.conf\" line 1: unknown key \"group.5.dead_time\""},
    {"a two-digit bit", "line.10.pulse = 1s",
     "\"lines.conf\" line 1: unknown key \"line.10.pulse\""},
    {"a group field on a line", "line.1.dead_time = 1s",
     "\"lines.conf\" line 1: unknown key \"line.1.dead_time\""},
    {"a line field on a group", "group.1.pulse = 1s",
     "\"lines.conf\" line 1: unknown key \"group.1.pulse\""},
    {"a key of the wrong case", "Line.1.pulse = 1s",
     "\"lines.conf\" line 1: unknown key \"Line.1.pulse\""},
    {"a key without a field", "line.1 = yes", "\"lines.conf\" line 1: unknown key \"line.1\""},
    {"an unknown key with no value", "pulse =", "\"lines.conf\" line 1: unknown key \"pulse\""},
    {"a line without =", "# ok\nline.1.pulse 1s",
     "\"lines.conf\" line 2: expected \"key = value\", found \"line.1.pulse 1s\""},
    {"a key given twice", "line.1.pulse = 1s\n\nline.1.pulse = 1s",
     "\"lines.conf\" line 3: line.1.pulse is given a second time"},
    {"an empty value", "line.2.at_start =", "\"lines.conf\" line 1: line.2.at_start has no value"},
    {"active_low takes yes or no", "line.1.active_low = on",
     "\"lines.conf\" line 1: line.1.active_low \"on\" is neither yes nor no"},
    {"at_start takes low, high or last", "line.1.at_start = on",
     "\"lines.conf\" line 1: line.1.at_start \"on\" is none of low, high or last"},
    {"a group's at_start takes first or last", "group.2.at_start = 3",
     "\"lines.conf\" line 1: group.2.at_start \"3\" is neither first nor last"},
    {"a pulse that is no duration", "line.1.pulse = 1 s",
     "\"lines.conf\" line 1: line.1.pulse \"1 s\" is no duration (give 250ms, 1.5s, 2min, 1h, "
     "or milliseconds)"},
    {"a pulse of zero", "line.1.pulse = 0",
     "\"lines.conf\" line 1: line.1.pulse \"0\" is no time to wait (give more than 0)"},
    {"a pulse rounded to zero", "line.1.pulse = 0.4ms",
     "\"lines.conf\" line 1: line.1.pulse \"0.4ms\" is no time to wait (give more than 0)"},
    {"a negative safety off", "line.1.max_on = -5s",
     "\"lines.conf\" line 1: line.1.max_on \"-5s\" is no time to wait (give more than 0)"},
    {"a pulse over an hour", "line.1.pulse = 61min",
     "\"lines.conf\" line 1: line.1.pulse \"61min\" is longer than the longest allowed, 3600000 "
     "ms"},
    {"a dead time over an hour", "group.1.dead_time = 2h",
     "\"lines.conf\" line 1: group.1.dead_time \"2h\" is longer than the longest allowed, "
     "3600000 ms"},
    {"a safety off past 2^31 ms", "line.1.max_on = 597h",
     "\"lines.conf\" line 1: line.1.max_on \"597h\" is no duration (give 250ms, 1.5s, 2min, 1h, "
     "or milliseconds)"},
};

class BadPolicy : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadPolicy, IsRefusedNamingTheLine) {
    const auto error = ErrorFrom([] { ParseLinePolicy(GetParam().text, "lines.conf"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::InvalidPropertyValue);
    EXPECT_EQ(error->detail(), GetParam().detail);
}

INSTANTIATE_TEST_SUITE_P(LinePolicy, BadPolicy, ::testing::ValuesIn(kBadCases),
                         testing::ByRowName());

struct ModeCase {
    const char* what;
    BitMode mode;
    const char* detail;  // "" when the policy fits the mode
};

const ModeCase kModeCases[] = {
    {"a toggle line may start high", BitMode::ModeToggle, ""},
    {"a line of mode none may start high", BitMode::ModeNone, ""},
    {"a momentary line may not", BitMode::ModeMomentary,
     "\"lines.conf\" line 2: line.3.at_start is for toggle lines and lines of mode none; line 3 "
     "is momentary, held only while pressed"},
    {"a latched line may not", BitMode::ModeLatched,
     "\"lines.conf\" line 2: line.3.at_start is for toggle lines and lines of mode none; line 3 "
     "is latched, held only while pressed"},
    {"a switch-group member is told of the group's key", BitMode::ModeSwitch2,
     "\"lines.conf\" line 2: line.3.at_start is for toggle lines and lines of mode none; line 3 "
     "is in switch group 2: use group.2.at_start"},
};

TEST(LinePolicy, AtStartOnlyForToggleAndNoneLines) {
    const LinePolicy policy =
        ParseLinePolicy("line.3.pulse = 1s\nline.3.at_start = low\n", "lines.conf");
    for (const ModeCase& row : kModeCases) {
        SCOPED_TRACE(row.what);
        std::array<BitMode, kBitCount> modes{};
        modes[3] = row.mode;
        if (row.detail[0] == '\0') {
            EXPECT_NO_THROW(CheckLinePolicy(policy, modes));
            continue;
        }
        const auto error = ErrorFrom([&] { CheckLinePolicy(policy, modes); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), ErrorCode::InvalidPropertyValue);
        EXPECT_EQ(error->detail(), row.detail);
    }
}

const ModeCase kSafetyCases[] = {
    {"a toggle line may have a safety off", BitMode::ModeToggle, ""},
    {"a momentary line may", BitMode::ModeMomentary, ""},
    {"a latched line may", BitMode::ModeLatched, ""},
    {"a switch-group member may not", BitMode::ModeSwitch3,
     "\"lines.conf\" line 3: line.3.max_on is for toggle, momentary and latched lines; line 3 is "
     "in switch group 3, which always keeps one line on"},
    {"a line of mode none may not", BitMode::ModeNone,
     "\"lines.conf\" line 3: line.3.max_on is for toggle, momentary and latched lines; line 3 is "
     "one the program never switches"},
};

TEST(LinePolicy, MaxOnOnlyForLinesTheProgramSwitches) {
    const LinePolicy policy = ParseLinePolicy(
        "line.3.pulse = 1s\nline.3.active_low = yes\nline.3.max_on = 1min\n", "lines.conf");
    for (const ModeCase& row : kSafetyCases) {
        SCOPED_TRACE(row.what);
        std::array<BitMode, kBitCount> modes{};
        modes[3] = row.mode;
        if (row.detail[0] == '\0') {
            EXPECT_NO_THROW(CheckLinePolicy(policy, modes));
            continue;
        }
        const auto error = ErrorFrom([&] { CheckLinePolicy(policy, modes); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), ErrorCode::InvalidPropertyValue);
        EXPECT_EQ(error->detail(), row.detail);
    }
}

TEST(LinePolicy, PulseAndActiveLowFitEveryMode) {
    const LinePolicy policy =
        ParseLinePolicy("line.3.pulse = 1s\nline.3.active_low = yes\n", "lines.conf");
    for (int mode = -1; mode <= 8; ++mode) {
        std::array<BitMode, kBitCount> modes{};
        modes[3] = static_cast<BitMode>(mode);
        EXPECT_NO_THROW(CheckLinePolicy(policy, modes)) << mode;
    }
}

TEST(LinePolicy, MaskAndMemory) {
    EXPECT_EQ(ParseLinePolicy("line.0.active_low = yes\nline.6.active_low = yes\n"
                              "line.2.active_low = no",
                              "f")
                  .activeLowMask(),
              0x41);
    EXPECT_FALSE(
        ParseLinePolicy("line.1.at_start = high\ngroup.1.dead_time = 1s", "f").remembers());
    EXPECT_TRUE(ParseLinePolicy("line.1.at_start = last", "f").remembers());
    EXPECT_TRUE(ParseLinePolicy("group.3.at_start = last", "f").remembers());
    EXPECT_TRUE(ParseLinePolicy("line.1.max_on = 1h", "f").remembers());
}

TEST(LinePolicy, LoadNamesTheFile) {
    TempDir dir;
    const std::string path = dir.File("lines.conf");
    WriteBytes(path, "line.1.pulse = 1s\nline.1.at_start = sometimes\n");
    ::chmod(path.c_str(), 0644);  // nothing secret: others may read it
    const auto error = ErrorFrom([&] { LoadLinePolicy(path); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::InvalidPropertyValue);
    EXPECT_EQ(error->detail(), "\"" + path +
                                   "\" line 2: line.1.at_start \"sometimes\" is none of low, high "
                                   "or last");
    const auto missing = ErrorFrom([&] { LoadLinePolicy(dir.File("none.conf")); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code(), ErrorCode::FileNotFound);
    WriteBytes(path, "line.1.pulse = 1s\n");
    EXPECT_EQ(LoadLinePolicy(path).lines[1].pulse, milliseconds(1000));
}

TEST(LinePolicy, LocatedGivenElseInTheConfigurationFolder) {
    TempDir dir;
    EXPECT_EQ(LocateLinePolicy("/x/given.conf", dir.path().string()), "/x/given.conf");
    EXPECT_EQ(LocateLinePolicy("", dir.path().string()), "");
    EXPECT_EQ(LocateLinePolicy("", ""), "");
    std::filesystem::create_directories(dir.path() / "ostrel");
    WriteBytes(dir.File("ostrel/lines.conf"), "");
    EXPECT_EQ(LocateLinePolicy("", dir.path().string()), dir.File("ostrel/lines.conf"));
}

}  // namespace
}  // namespace ostrel::testing
