#pragma once
// The "key = value" files beside the settings file (mqtt.conf, lines.conf,
// web.conf): one key a line, blanks around the key, the '=' and the value
// ignored; a line whose first non-blank character is '#' is a comment, and
// blank lines are skipped. Each file's reader gives the meaning of its keys;
// this walks the lines and refuses what no such file may hold.

#include <functional>
#include <string>
#include <string_view>

#include "base/text.h"

namespace ostrel {

struct KeyValueLine {
    int number;              // 1 for the file's first line
    std::string_view key;    // blanks trimmed; may be empty
    std::string_view value;  // blanks trimmed; may be empty
};

// Hands `take` every "key = value" line of `text` in order, past a UTF-8
// byte-order mark at its start. Throws
// RuntimeError 380 "Invalid property value" naming `name` and the line for a
// line without '=' and for a key given a second time (compared as written),
// before `take` sees it; what `take` throws passes through.
void ReadKeyValueLines(std::string_view text, const std::string& name,
                       const std::function<void(const KeyValueLine&)>& take);

// Throws RuntimeError 380 naming `name` and `line`: "NAME" line 4: why.
[[noreturn]] void RefuseLine(const std::string& name, int line, const std::string& why);

}  // namespace ostrel
