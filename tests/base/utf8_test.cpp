// UTF-8 decoded one code point at a time, and strings cut by characters.

#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::testing {
namespace {

// Every code point of `text`, malformed bytes as kInvalidCodePoint.
std::vector<char32_t> CodePoints(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t pos = 0; pos < text.size();)
        points.push_back(NextCodePoint(text, pos));
    return points;
}

TEST(Utf8, DecodesEachLengthAndRefusesMalformedBytesOneByOne) {
    constexpr char32_t bad = kInvalidCodePoint;
    struct Case {
        const char* what;
        std::string_view bytes;
        std::vector<char32_t> points;
    };
    const Case cases[] = {
        {"one to four bytes", "a\u00FC\u20AC\U0001F600", {U'a', 0xFC, 0x20AC, 0x1F600}},
        {"a lone continuation byte",
         "\x80"
         "a",
         {bad, U'a'}},
        {"an overlong slash", "\xC0\xAF", {bad, bad}},
        {"a surrogate", "\xED\xA0\x80", {bad, bad, bad}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {bad, bad, bad, bad}},
        {"cut short at the end", "a\xE2\x82", {U'a', bad, bad}},
        {"a lead byte before an ASCII one",
         "\xC3"
         "a",
         {bad, U'a'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CodePoints(c.bytes), c.points);
    }
}

TEST(Utf8, AppendsWhatItDecodes) {
    for (const char32_t c :
         {char32_t{0x41}, char32_t{0x7FF}, char32_t{0xFFFD}, char32_t{0x10FFFF}}) {
        std::string encoded;
        AppendUtf8(encoded, c);
        EXPECT_EQ(CodePoints(encoded), std::vector<char32_t>{c})
            << std::hex << static_cast<unsigned>(c);
    }
}

TEST(Utf8, FirstCharactersCountsCodePoints) {
    EXPECT_EQ(FirstCharacters("Heating", 5), "Heati");
    EXPECT_EQ(FirstCharacters("L\u00FCfter", 5), "L\u00FCfte");
    EXPECT_EQ(FirstCharacters("\u20AC\u0416\U0001F600ab", 3), "\u20AC\u0416\U0001F600");
    EXPECT_EQ(FirstCharacters("abc", 5), "abc");
    EXPECT_EQ(FirstCharacters("", 5), "");
}

}  // namespace
}  // namespace ostrel::testing
