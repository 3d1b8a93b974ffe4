#include "base/key_value_text.h"

#include <algorithm>
#include <set>

#include "base/runtime_error.h"

namespace ostrel {

void ReadKeyValueLines(std::string_view text, const std::string& name,
                       const std::function<void(const KeyValueLine&)>& take) {
    // An editor's byte-order mark is no part of the first key.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::set<std::string_view> seen;
    int number = 0;
    for (std::size_t pos = 0; pos <= text.size();) {
        ++number;
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = TrimBlanks(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            RefuseLine(name, number, "expected \"key = value\", found " + QuotedExcerpt(line));
        const KeyValueLine read{number, TrimBlanks(line.substr(0, equals)),
                                TrimBlanks(line.substr(equals + 1))};
        // An unknown key is refused by the file's reader at its first line, so
        // a key seen before is a known one.
        if (!seen.insert(read.key).second)
            RefuseLine(name, number, std::string(read.key) + " is given a second time");
        take(read);
    }
}

void RefuseLine(const std::string& name, int line, const std::string& why) {
    throw RuntimeError(ErrorCode::InvalidPropertyValue,
                       Quoted(name) + " line " + std::to_string(line) + ": " + why);
}

}  // namespace ostrel
