#pragma once
// UTF-8, the encoding every string in the program holds: one code point at a
// time, decoded strictly (overlong forms, surrogates and values past U+10FFFF
// are malformed), and cut after a number of characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel {

// What NextCodePoint gives for a malformed sequence.
inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;

// Decodes one code point at `pos` and advances past it. A malformed sequence
// gives kInvalidCodePoint and advances by one byte, so that a caller can
// replace each bad byte by one character.
char32_t NextCodePoint(std::string_view s, std::size_t& pos);

// Appends the UTF-8 form of `c` (a code point up to U+10FFFF).
void AppendUtf8(std::string& out, char32_t c);

// The first `count` characters (code points) of a UTF-8 string.
std::string FirstCharacters(std::string_view utf8, std::size_t count);

}  // namespace ostrel
