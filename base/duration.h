#pragma once
// A length of time as a user writes it: "250ms", "1.5s", "2min", "1h", or
// bare milliseconds ("250").

#include <chrono>
#include <optional>
#include <string_view>

namespace ostrel {

// The milliseconds `text` gives, rounded to the nearest; nullopt for
// anything else (blanks, an exponent, a second unit, more than 2^31 - 1
// milliseconds either way). Digits with at most one point and an optional
// leading minus, then "ms", "s", "min", "h" or nothing.
std::optional<std::chrono::milliseconds> ParseDuration(std::string_view text);

}  // namespace ostrel
