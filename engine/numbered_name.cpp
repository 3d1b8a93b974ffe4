#include "engine/numbered_name.h"

#include <charconv>
#include <system_error>

namespace ostrel {

std::optional<int> NumberAfterPrefix(std::string_view text, std::string_view prefix) noexcept {
    if (!text.starts_with(prefix))
        return std::nullopt;
    const std::string_view digits = text.substr(prefix.size());
    // from_chars alone would take a leading "-".
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return std::nullopt;
    int number = 0;
    const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (err != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

}  // namespace ostrel
