// The "key = value" line reader: which lines reach the file's own reader, as
// what, and which are refused naming their line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/key_value_text.h"
#include "base/runtime_error.h"
#include "tests/support/error_from.h"

namespace ostrel::testing {
namespace {

using testing::ErrorFrom;

// Every line handed on, as "number:key=value".
std::vector<std::string> Read(std::string_view text) {
    std::vector<std::string> lines;
    ReadKeyValueLines(text, "f.conf", [&](const KeyValueLine& line) {
        lines.push_back(std::to_string(line.number) + ":" + std::string(line.key) + "=" +
                        std::string(line.value));
    });
    return lines;
}

struct GoodCase {
    const char* what;
    const char* text;
    std::vector<std::string> lines;
};

const GoodCase kGoodCases[] = {
    {"an empty text has no lines", "", {}},
    {"comments and blank lines are skipped, numbers still counted",
     "# note\n\n   # indented\n\t\na = 1\n",
     {"5:a=1"}},
    {"blanks around key and value go, CR LF too", "  a\t=\t 1 \r\nb=2\r\n", {"1:a=1", "2:b=2"}},
    {"the value may hold =", "a = x=y", {"1:a=x=y"}},
    {"an empty value reaches the reader", "a =", {"1:a="}},
    {"no final line end", "\na=1", {"2:a=1"}},
    {"keys differing only in case are two keys", "a=1\nA=2", {"1:a=1", "2:A=2"}},
};

TEST(KeyValueText, HandsOnEveryKeyValueLine) {
    for (const GoodCase& row : kGoodCases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Read(row.text), row.lines);
    }
}

struct BadCase {
    const char* what;
    const char* text;
    const char* detail;
};

const BadCase kBadCases[] = {
    {"a line without = names its line", "a = 1\n\nno equals here\n",
     "\"f.conf\" line 3: expected \"key = value\", found \"no equals here\""},
    {"a key given twice is refused at its second line", "a = 1\nb = 2\na = 1\n",
     "\"f.conf\" line 3: a is given a second time"},
    {"a repeat is refused even with an empty value", "a = 1\na =\n",
     "\"f.conf\" line 2: a is given a second time"},
};

TEST(KeyValueText, RefusesNamingTheLine) {
    for (const BadCase& row : kBadCases) {
        SCOPED_TRACE(row.what);
        const auto error = ErrorFrom([&] { Read(row.text); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), ErrorCode::InvalidPropertyValue);
        EXPECT_EQ(error->detail(), row.detail);
    }
}

TEST(KeyValueText, TheReadersRefusalStopsTheWalk) {
    int seen = 0;
    const auto error = ErrorFrom([&] {
        ReadKeyValueLines("a = 1\nb = 2\nc = 3\n", "f.conf", [&](const KeyValueLine& line) {
            ++seen;
            if (line.key == "b")
                RefuseLine("f.conf", line.number, "unknown key \"b\"");
        });
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::InvalidPropertyValue);
    EXPECT_EQ(error->detail(), "\"f.conf\" line 2: unknown key \"b\"");
    EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace ostrel::testing
