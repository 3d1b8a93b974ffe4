#include "settings/codepage.h"

#include <array>
#include <cstdint>

#include "base/utf8.h"

namespace ostrel {

namespace {

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves undefined
// keep their own value (as the C1 control of the same number) so that every
// byte survives a decode and encode.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

int WesternByte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == c)
            return static_cast<int>(0x80 + i);
    }
    return -1;
}

}  // namespace

std::string DecodeWestern(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
        } else if (b < 0xA0) {
            AppendUtf8(out, kHighControls[b - 0x80u]);
        } else {
            AppendUtf8(out, b);
        }
    }
    return out;
}

std::string EncodeWestern(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t c = NextCodePoint(utf8, pos);
        const int b = c == kInvalidCodePoint ? -1 : WesternByte(c);
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

}  // namespace ostrel
