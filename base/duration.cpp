#include "base/duration.h"

#include <climits>
#include <cmath>

namespace ostrel {

namespace {

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

std::optional<std::chrono::milliseconds> ParseDuration(std::string_view text) {
    // Longest unit first: "min" and "ms" both end a text that "s" ends.
    struct Unit {
        std::string_view suffix;
        double milliseconds;
    };
    static constexpr Unit kUnits[] = {{"min", 60'000}, {"ms", 1}, {"h", 3'600'000}, {"s", 1'000}};
    double scale = 1;
    for (const Unit& unit : kUnits) {
        if (EndsWith(text, unit.suffix)) {
            text.remove_suffix(unit.suffix.size());
            scale = unit.milliseconds;
            break;
        }
    }
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    // Whole part and fraction read by hand: no locale, no exponent, no blanks.
    double whole = 0;
    double fraction = 0;
    double weight = 0.1;
    bool digits = false;
    bool point = false;
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (point) {
                fraction += (c - '0') * weight;
                weight /= 10;
            } else {
                whole = whole * 10 + (c - '0');
            }
        } else {
            return std::nullopt;
        }
    }
    if (!digits)
        return std::nullopt;
    const double milliseconds = (whole + fraction) * scale;
    if (!std::isfinite(milliseconds) || milliseconds > double(INT_MAX))
        return std::nullopt;
    const long long rounded = std::llround(milliseconds);
    return std::chrono::milliseconds(negative ? -rounded : rounded);
}

}  // namespace ostrel
