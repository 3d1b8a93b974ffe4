#pragma once
// Small text helpers for words and values that come from outside (a
// configuration file, a network peer): blanks trimmed, keywords compared in
// any case, bytes shown safely on a terminal or in a log line, checked to be
// well-formed UTF-8 (base/utf8.h's strict decoder), and written as JSON.

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel {

// `text` without the blanks (space, tab, CR, LF) at either end.
std::string_view TrimBlanks(std::string_view text);

// Whether `text` is `upper` (written in capitals) in any case, ASCII only.
bool SameWordIgnoringCase(std::string_view text, std::string_view upper);

// `text` with each letter in lower case (Unicode, through the C library's
// UTF-8 case mapping), for matching a caption ignoring case; a byte that is
// no UTF-8 stays one character of its own.
std::u32string FoldCase(std::string_view text);

// Whether `text` is well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view text);

// Whether `text` holds an ASCII control character (below 0x20, or DEL).
bool HasControlCharacter(std::string_view text);

// `text` as a terminal may show it: every well-formed UTF-8 character that is
// no control character as it is; a backslash as "\\"; tab, CR and LF as
// "\t", "\r", "\n"; any other control character and every byte that is no
// UTF-8 as "\xHH". At most `limit` bytes of `text` are shown, then "…".
std::string Escaped(std::string_view text, std::size_t limit = 60);

// Escaped(text, limit) in double quotes.
std::string QuotedEscaped(std::string_view text, std::size_t limit = 60);

// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);

}  // namespace ostrel
