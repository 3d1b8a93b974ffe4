#include "web/web_token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/file_descriptor.h"
#include "base/io.h"
#include "base/regular_file.h"
#include "base/runtime_error.h"

namespace ostrel::web {

namespace {

constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kTokenFileLimit = 4096;

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void MakeFolder(const std::string& directory) {
    struct stat info {};
    if (::stat(directory.c_str(), &info) == 0)
        return;
    const auto slash = directory.rfind('/');
    if (slash != std::string::npos && slash > 0)
        MakeFolder(directory.substr(0, slash));
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        throw SystemError(errno, "cannot make the folder " + Quoted(directory));
}

}  // namespace

std::string Base64Url(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        if (rest == 2)
            out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::string NewToken() {
    std::string bytes(kTokenBytes, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw SystemError(errno, "cannot get random bytes for the web page's token");
        }
        done += static_cast<std::size_t>(n);
    }
    return Base64Url(bytes);
}

bool IsToken(std::string_view token) {
    if (token.size() < kMinTokenLength)
        return false;
    for (const char c : token) {
        const bool fits = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!fits)
            return false;
    }
    return true;
}

void WriteToken(const std::string& path, const std::string& token) {
    MakeFolder(DirectoryOf(path));
    std::string temporary = path + ".XXXXXX";
    FileDescriptor fd(::mkstemp(temporary.data()));
    if (!fd.valid())
        throw SystemError(errno, "cannot make a file beside " + Quoted(path));
    const std::string line = token + "\n";
    const bool written =
        ::fchmod(fd.get(), 0600) == 0 &&
        WriteFully(line, [&](const char* data, std::size_t size,
                             std::size_t) { return ::write(fd.get(), data, size); }) &&
        ::fsync(fd.get()) == 0;
    const int err = errno;
    if (!written || fd.Close() != 0) {
        ::unlink(temporary.c_str());
        throw SystemError(written ? errno : err, "cannot write the token file " + Quoted(path));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int renameErr = errno;
        ::unlink(temporary.c_str());
        throw SystemError(renameErr, "cannot write the token file " + Quoted(path));
    }
}

std::string LoadOrMakeToken(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT)
            throw SystemError(errno, "cannot read the token file " + Quoted(path));
        const std::string token = NewToken();
        WriteToken(path, token);
        return token;
    }
    if (S_ISREG(info.st_mode) && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        throw RuntimeError(ErrorCode::PathFileAccessError,
                           "the token file " + Quoted(path) + " may be used by others (mode " +
                               mode + "); make it private with: chmod 600 " + path);
    }
    const std::string bytes = ReadRegularFile(path, kTokenFileLimit);
    const std::string first = bytes.substr(0, bytes.find_first_of("\r\n"));
    if (!IsToken(first)) {
        throw RuntimeError(ErrorCode::InvalidPropertyValue,
                           Quoted(path) + " line 1: a token is " + std::to_string(kMinTokenLength) +
                               " or more of the characters A-Z a-z 0-9 - _; remove the file to "
                               "have a new one made");
    }
    return first;
}

bool SameSecret(std::string_view a, std::string_view b) noexcept {
    // Every byte of the longer one is looked at, whatever the lengths.
    const std::size_t length = a.size() > b.size() ? a.size() : b.size();
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        difference |= static_cast<unsigned char>(x ^ y);
    }
    return difference == 0;
}

}  // namespace ostrel::web
