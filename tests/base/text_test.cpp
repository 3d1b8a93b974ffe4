// Text from outside: blanks trimmed, keywords in any case, UTF-8 checked
// strictly, bytes escaped for a terminal, and JSON strings.

#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ostrel::testing {
namespace {

TEST(Text, TrimsBlanksAtBothEndsOnly) {
    EXPECT_EQ(TrimBlanks(" \t a b \r\n"), "a b");
    EXPECT_EQ(TrimBlanks(" \t\r\n"), "");
    EXPECT_EQ(TrimBlanks(""), "");
}

TEST(Text, KeywordsMatchInAnyCase) {
    EXPECT_TRUE(SameWordIgnoringCase("toGGle", "TOGGLE"));
    EXPECT_FALSE(SameWordIgnoringCase("TOGGLES", "TOGGLE"));
    EXPECT_FALSE(SameWordIgnoringCase("", "ON"));
}

TEST(Text, CaseIsFoldedForEveryLetter) {
    EXPECT_EQ(FoldCase("LaMP"), FoldCase("lamp"));
    EXPECT_EQ(FoldCase("K\xC3\x9CHL"), FoldCase("k\xC3\xBChl"));  // KÜHL, kühl
    EXPECT_NE(FoldCase("Lamp 1"), FoldCase("Lamp 2"));
    EXPECT_EQ(FoldCase("").size(), 0u);
}

TEST(Text, Utf8IsCheckedStrictly) {
    struct Row {
        const char* what;
        std::string_view text;
        bool valid;
    };
    const Row rows[] = {
        {"ASCII", "abc", true},
        {"two to four bytes", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"Latin-1", "caf\xE9", false},
        {"an overlong slash", "\xC0\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"cut short", "\xE2\x82", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsValidUtf8(row.text), row.valid) << row.what;
}

TEST(Text, EscapesWhatATerminalWouldObey) {
    struct Row {
        const char* what;
        std::string_view text;
        std::size_t limit;
        std::string shown;
    };
    const Row rows[] = {
        {"plain text as it is", "Lamp 1", 60, "Lamp 1"},
        {"UTF-8 as it is", "K\xC3\xBChl", 60, "K\xC3\xBChl"},
        {"tab, CR and LF by name", "a\tb\rc\nd", 60, "a\\tb\\rc\\nd"},
        {"an escape sequence made harmless", "\x1b[2J", 60, "\\x1b[2J"},
        {"NUL and DEL in hex", std::string_view("\0\x7f", 2), 60, "\\x00\\x7f"},
        {"bytes that are no UTF-8 in hex", "caf\xE9 \xC0\xAF", 60, "caf\\xe9 \\xc0\\xaf"},
        {"a backslash doubled", "a\\b", 60, "a\\\\b"},
        {"cut after the limit", "abcdef", 3, "abc\xE2\x80\xA6"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Escaped(row.text, row.limit), row.shown) << row.what;
    EXPECT_EQ(QuotedEscaped("a\tb"), "\"a\\tb\"");
}

TEST(Text, JsonStringsEscapeWhatJsonCannotHold) {
    EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(JsonString(std::string("\n\t\x01\x1f", 4)), "\"\\n\\t\\u0001\\u001f\"");
    EXPECT_EQ(JsonString("K\xC3\xBChl"), "\"K\xC3\xBChl\"");
    EXPECT_EQ(JsonString(""), "\"\"");
}

}  // namespace
}  // namespace ostrel::testing
