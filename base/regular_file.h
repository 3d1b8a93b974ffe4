#pragma once
// Reading a small file that must be a plain regular file (the settings file,
// the help file): a named pipe, device, socket or directory in its place is
// refused before it is opened, so it can neither act on the open nor hang or
// flood the program.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace ostrel {

// The detail for a file that does not exist (the caller knows where it was
// looked for); empty: "cannot find \"path\"".
using MissingFileDetail = std::function<std::string(const std::string& path)>;

// Returns the bytes of `path`. Looks at what the path names first and opens
// only a regular file, without blocking and without taking it as a
// controlling terminal; the opened file must be the one looked at (the same
// device and inode). Throws RuntimeError naming the file: 53 "File not found"
// (a symbolic link whose target is missing says so), 75 "Path/File access
// error" for anything but a regular file, a file replaced while it was being
// opened, or a file of more than `limit` bytes, and the matching error for
// any other failure (70 "Permission denied", ...).
std::string ReadRegularFile(const std::string& path, std::size_t limit,
                            const MissingFileDetail& missing = {});

// What a file of type `mode` (st_mode) is, for an error: "a named pipe
// (FIFO)", "a character device", "a block device", "a socket", "a directory".
std::string FileKind(mode_t mode);

// One read(2) of at most `size` bytes into `data`.
using ReadCall = std::function<ssize_t(void* data, std::size_t size)>;

enum class BoundedRead { Done, Failed, TooLarge };

// Appends what `read` gives to `bytes` until the end of the file (reads
// interrupted by a signal are retried). Failed: a read failed, errno set.
// TooLarge: more than `limit` bytes came; it stops there.
BoundedRead ReadAtMost(const ReadCall& read, std::size_t limit, std::string& bytes);

}  // namespace ostrel
