/*
 * Joins and splits file names purely as text, without asking the file system, and copies the
 * working directory out of the C library's buffer.
 */
#include "base/path.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace ostrel {

std::string Join(const std::string& directory, const std::string& name) {
    if (directory.empty())
        return name;
    if (directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

// Only the last slash counts, so a trailing one ends the folder part: "a/b/" gives "a/b" here and
// an empty name from BaseNameOf.
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> CurrentDirectory() {
    // getcwd with no buffer allocates one as long as the name needs.
    const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd)
        return std::nullopt;
    return std::string(cwd.get());
}

}  // namespace ostrel
