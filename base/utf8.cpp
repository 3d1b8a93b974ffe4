/*
 * Converts between code points and UTF-8 bytes, with six bits of the value in each continuation
 * byte. NextCodePoint checks a whole sequence before moving `pos` past it, and FirstCharacters
 * steps with it to find where to cut.
 */
#include "base/utf8.h"

namespace ostrel {

namespace {

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC takes this branch: its bit groups 0x2, 0x02 and 0x2C become E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// `pos` must be below s.size(), since the lead byte is read without a check.
char32_t NextCodePoint(std::string_view s, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(s[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
        minimum = 0x10000;
    } else {
        // A continuation byte with no lead before it, or a byte from F8 up.
        ++pos;
        return kInvalidCodePoint;
    }
    if (pos + length > s.size()) {
        ++pos;
        return kInvalidCodePoint;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[pos + k]);
        if (!IsContinuation(b)) {
            ++pos;
            return kInvalidCodePoint;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // `minimum` catches overlong forms: C0 80 decodes to 0, below 0x80. Leads F5 to F7 get this
    // far and fail the upper bound.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return kInvalidCodePoint;
    }
    pos += length;
    return c;
}

std::string FirstCharacters(std::string_view utf8, std::size_t count) {
    std::size_t pos = 0;
    // A malformed byte counts as one character; a text with fewer than `count` characters comes
    // back whole.
    for (std::size_t n = 0; n < count && pos < utf8.size(); ++n)
        NextCodePoint(utf8, pos);
    return std::string(utf8.substr(0, pos));
}

}  // namespace ostrel
