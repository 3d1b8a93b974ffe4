// Durations as a user writes them: each unit, the rounding, the limits, and
// what is no duration.

#include <gtest/gtest.h>

#include <chrono>

#include "base/duration.h"

namespace ostrel::testing {
namespace {

struct Case {
    const char* text;
    long long milliseconds;  // -1: no duration
};

const Case kCases[] = {
    {"250", 250},
    {"250ms", 250},
    {"1.5s", 1500},
    {".25s", 250},
    {"1.s", 1000},
    {"2min", 120'000},
    {"0.5min", 30'000},
    {"1h", 3'600'000},
    {"1.5h", 5'400'000},
    {"0", 0},
    {"0.4ms", 0},
    {"0.6ms", 1},
    {"-5", -5},
    {"2147483647", 2147483647},
    {"2147483.648s", -1},
    {"597h", -1},
    {"1.5 s", -1},
    {" 1s", -1},
    {"s", -1},
    {"ms", -1},
    {"min", -1},
    {".", -1},
    {"1e3", -1},
    {"", -1},
    {"1,5s", -1},
    {"1.2.3", -1},
    {"1sms", -1},
    {"1m", -1},
    {"1hour", -1},
};

TEST(Duration, ReadsEachUnitAndRefusesTheRest) {
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.text);
        const auto parsed = ParseDuration(row.text);
        EXPECT_EQ(parsed ? parsed->count() : -1, row.milliseconds);
    }
}

}  // namespace
}  // namespace ostrel::testing
