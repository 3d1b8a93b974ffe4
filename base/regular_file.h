#pragma once
// Reading a small file that must be a plain regular file (the settings file,
// the help file): a named pipe, device, socket or directory in its place is
// refused before anything is read, so it cannot hang the program or flood it.

#include <cstddef>
#include <functional>
#include <string>

namespace ostrel {

// The detail for a file that does not exist (the caller knows where it was
// looked for); empty: "cannot find \"path\"".
using MissingFileDetail = std::function<std::string(const std::string& path)>;

// Returns the bytes of `path`. Opens it without blocking and without
// following it as a terminal. Throws RuntimeError naming the file:
// 53 "File not found" (a symbolic link whose target is missing says so),
// 75 "Path/File access error" for anything but a regular file or a file of
// more than `limit` bytes, and the matching error for any other failure
// (70 "Permission denied", ...).
std::string ReadRegularFile(const std::string& path, std::size_t limit,
                            const MissingFileDetail& missing = {});

}  // namespace ostrel
