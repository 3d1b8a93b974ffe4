#pragma once
// File names as strings: the few operations the program needs on them, in
// one place, with the edge cases (the root, a name with no folder) settled.

#include <optional>
#include <string>

namespace ostrel {

// `name` inside `directory`: "dir/name", no doubled "/" when `directory`
// ends in one ("/" + "a" is "/a"), and `name` alone when `directory` is empty.
std::string Join(const std::string& directory, const std::string& name);

// The folder part of `path`: "." when it names no folder, "/" for a file in
// the root ("a/b/c" -> "a/b", "c" -> ".", "/c" -> "/").
std::string DirectoryOf(const std::string& path);

// The last component of `path` ("a/b/c" -> "c", "c" -> "c").
std::string BaseNameOf(const std::string& path);

// The process's current directory; nothing when it cannot be named (it was
// removed, or a folder above it is not readable).
std::optional<std::string> CurrentDirectory();

}  // namespace ostrel
