#include "settings/codepage.h"

#include <gtest/gtest.h>

namespace ostrel::testing {
namespace {

TEST(Codepage, EveryByteSurvivesDecodeAndEncode) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(EncodeWestern(DecodeWestern(all)), all);
}

TEST(Codepage, DecodesTheWesternCharacters) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {"ASCII as is", "Lamp 1", "Lamp 1"},
        {"Latin-1 range", "\xFC\xE9\xA0", "\u00FC\u00E9\u00A0"},
        {"euro sign at 0x80", "\x80", "\u20AC"},
        {"0x9F is Y with diaeresis", "\x9F", "\u0178"},
        {"undefined 0x81 keeps its value", "\x81", "\u0081"},
        {"undefined 0x9D keeps its value", "\x9D", "\u009D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeWestern(c.bytes), c.utf8);
    }
}

TEST(Codepage, EncodesWhatItCanAndQuestionMarksTheRest) {
    struct Case {
        const char* what;
        std::string utf8;
        std::string bytes;
    };
    const Case cases[] = {
        {"umlaut", "L\u00FCfter",
         "L\xFC"
         "fter"},
        {"euro sign", "\u20AC", "\x80"},
        {"Cyrillic is not Western", "\u0416", "?"},
        {"U+0080 has no byte (0x80 is the euro sign)", "\u0080", "?"},
        {"character outside the BMP", "\U0001F600x", "?x"},
        {"truncated sequence, one ? per bad byte", "a\xC3", "a?"},
        {"overlong encoding of /", "\xC0\xAF", "??"},
        {"UTF-16 surrogate", "\xED\xA0\x80", "???"},
        {"stray continuation byte", "\x80z", "?z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EncodeWestern(c.utf8), c.bytes);
    }
}

}  // namespace
}  // namespace ostrel::testing
