/*
 * Reads a whole file into a string once it has proved to be a plain file of acceptable size.
 * ReadRegularFile checks the path with stat, opens it, then checks the open descriptor with fstat,
 * so a swap or growth between the two steps is caught. ReadAtMost then applies the limit again to
 * the bytes that really arrive. The helpers at the top word the missing, oversized and wrong-type
 * cases as RuntimeErrors naming the path.
 */
#include "base/regular_file.h"
#include "base/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_descriptor.h"
#include "base/runtime_error.h"

namespace ostrel {

namespace {

// Gives the link's own text, or an empty string when it cannot be read. readlink adds no
// terminator, so the returned count sets the length; a target past 4096 bytes is cut.
std::string LinkTarget(const std::string& path) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0)
        return {};
    target.resize(static_cast<std::size_t>(n));
    return target;
}

[[noreturn]] void ThrowMissing(const std::string& path, const MissingFileDetail& missing) {
    struct stat st {};
    // stat follows links, so a dangling link also fails with ENOENT; lstat looks at the link
    // itself and tells the two cases apart.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        throw RuntimeError(ErrorCode::FileNotFound,
                           Quoted(path) + " is a symbolic link to " + Quoted(LinkTarget(path)) +
                               ", which does not exist: point the link at the file or put the "
                               "file there");
    }
    throw RuntimeError(ErrorCode::FileNotFound,
                       missing ? missing(path) : "cannot find " + Quoted(path));
}

[[noreturn]] void ThrowTooLarge(const std::string& path, std::size_t limit) {
    throw RuntimeError(ErrorCode::PathFileAccessError,
                       Quoted(path) + " is larger than " + std::to_string(limit) +
                           " bytes, far more than this file ever holds: is it the right file?");
}

// Refuses anything but a regular file of at most `limit` bytes.
void CheckRegular(const std::string& path, const struct stat& st, std::size_t limit) {
    // ErrorCodeForErrno has no case for EISDIR, so this becomes error 75 with the system's wording
    // as the reason.
    if (S_ISDIR(st.st_mode))
        ThrowSystemError(EISDIR, "cannot read " + Quoted(path));
    if (!S_ISREG(st.st_mode)) {
        throw RuntimeError(ErrorCode::PathFileAccessError,
                           "cannot read " + Quoted(path) + ": it is " + FileKind(st.st_mode) +
                               ", not a regular file; put a plain file there");
    }
    // A size equal to the limit passes; the sign is tested before the cast to unsigned, which
    // would hide it.
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limit)
        ThrowTooLarge(path, limit);
}

}  // namespace

std::string FileKind(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a named pipe (FIFO)";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISDIR(mode))
        return "a directory";
    return "not a regular file";
}

BoundedRead ReadAtMost(const ReadCall& read, std::size_t limit, std::string& bytes) {
    char buffer[8192];
    // The limit covers only what this call appends, so text already in `bytes` is not counted.
    const std::size_t start = bytes.size();
    for (;;) {
        const ssize_t n = RetryOnInterrupt([&] { return read(buffer, sizeof buffer); });
        if (n < 0)
            return BoundedRead::Failed;
        if (n == 0)
            return BoundedRead::Done;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Checked after the append: exactly `limit` bytes can still end as Done, while TooLarge
        // leaves the excess, up to one buffer, in `bytes`.
        if (bytes.size() - start > limit)
            return BoundedRead::TooLarge;
    }
}

std::string ReadRegularFile(const std::string& path, std::size_t limit,
                            const MissingFileDetail& missing) {
    // A device may act on being opened (a tape rewinds, a modem hangs up), so
    // the path's type is known before anything opens it.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) {
        if (errno == ENOENT)
            ThrowMissing(path, missing);
        ThrowSystemError(errno, "cannot read " + Quoted(path));
    }
    CheckRegular(path, named, limit);

    // The path may have changed since stat: O_NONBLOCK keeps a FIFO put there from blocking the
    // open, O_NOCTTY a terminal from becoming the controlling one.
    FileDescriptor fd(RetryOnInterrupt(
        [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); }));
    if (!fd.valid()) {
        const int err = errno;
        if (err == ENOENT)
            ThrowMissing(path, missing);
        ThrowSystemError(err, "cannot read " + Quoted(path));
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        ThrowSystemError(errno, "cannot read " + Quoted(path));
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        throw RuntimeError(ErrorCode::PathFileAccessError,
                           "cannot read " + Quoted(path) +
                               ": it was replaced while it was being opened; try again");
    }
    CheckRegular(path, opened, limit);

    std::string bytes;
    switch (ReadAtMost([&](void* data, std::size_t size) { return ::read(fd.get(), data, size); },
                       limit, bytes)) {
        case BoundedRead::Done:
            return bytes;
        case BoundedRead::Failed:
            ThrowSystemError(errno, "cannot read " + Quoted(path));
        case BoundedRead::TooLarge:
            ThrowTooLarge(path, limit);  // it grew while being read
    }
    // Each case above returns or throws; this line only gives the function a return on its formal
    // last path.
    return bytes;
}

}  // namespace ostrel
