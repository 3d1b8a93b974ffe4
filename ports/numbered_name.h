#pragma once
// Names made of a fixed prefix and a number: "parport0" and "hidraw12" as the
// kernel names its devices, "/dev/parport0" as a user asks for one. One
// reading for all of them, so that a name the device lists accept is the
// name a request accepts.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

// N of `text` when it is `prefix` followed by decimal digits only ("parport"
// and "parport12" gives 12); nothing for any other text: no digits, a sign,
// a blank or more text after them, or a number too large for an int.
std::optional<int> NumberAfterPrefix(std::string_view text, std::string_view prefix) noexcept;

// The entries of `directory` whose names are `prefix` and a number, as
// (number, name) in ascending number; none when the directory cannot be
// read. One pass of readdir(), nothing opened or examined per entry.
std::vector<std::pair<int, std::string>> NumberedEntries(const std::string& directory,
                                                         std::string_view prefix);

}  // namespace ostrel
