#include "ports/numbered_name.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <memory>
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

std::vector<std::pair<int, std::string>> NumberedEntries(const std::string& directory,
                                                         std::string_view prefix) {
    std::vector<std::pair<int, std::string>> entries;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
    if (!dir)
        return entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (const std::optional<int> number = NumberAfterPrefix(entry->d_name, prefix))
            entries.emplace_back(*number, entry->d_name);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace ostrel
