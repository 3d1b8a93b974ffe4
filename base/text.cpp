#include "base/text.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cwctype>

#include "base/utf8.h"

namespace ostrel {

namespace {

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool SameWordIgnoringCase(std::string_view text, std::string_view upper) {
    return text.size() == upper.size() &&
           std::equal(text.begin(), text.end(), upper.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

std::u32string FoldCase(std::string_view text) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    std::u32string folded;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = NextCodePoint(text, pos);
        folded += utf8 != locale_t(0) ? static_cast<char32_t>(towlower_l(wint_t(c), utf8))
                                      : (c >= U'A' && c <= U'Z' ? c + 32 : c);
    }
    return folded;
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (NextCodePoint(text, pos) == kInvalidCodePoint)
            return false;
    }
    return true;
}

bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return IsControl(static_cast<unsigned char>(c)); });
}

std::string Escaped(std::string_view text, std::size_t limit) {
    std::string shown;
    std::size_t pos = 0;
    while (pos < text.size() && pos < limit) {
        const std::size_t start = pos;
        const char32_t c = NextCodePoint(text, pos);
        const auto byte = static_cast<unsigned char>(text[start]);
        if (c == kInvalidCodePoint || IsControl(byte)) {
            switch (byte) {
                case '\t':
                    shown += "\\t";
                    break;
                case '\r':
                    shown += "\\r";
                    break;
                case '\n':
                    shown += "\\n";
                    break;
                default: {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(byte));
                    shown += hex;
                }
            }
            pos = start + 1;
        } else if (byte == '\\') {
            shown += "\\\\";
        } else {
            shown += text.substr(start, pos - start);
        }
    }
    if (pos < text.size())
        shown += "\u2026";
    return shown;
}

std::string QuotedEscaped(std::string_view text, std::size_t limit) {
    return "\"" + Escaped(text, limit) + "\"";
}

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                json += "\\\"";
                break;
            case '\\':
                json += "\\\\";
                break;
            case '\n':
                json += "\\n";
                break;
            case '\t':
                json += "\\t";
                break;
            case '\r':
                json += "\\r";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x",
                                  static_cast<unsigned>(static_cast<unsigned char>(c)));
                    json += escaped;
                } else {
                    json += c;
                }
        }
    }
    return json + "\"";
}

}  // namespace ostrel
