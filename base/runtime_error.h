#pragma once
// The program's one run-time error type. Every failure the program does not
// handle itself (a missing or short settings file, a number too large for its
// field, a list index a list cannot take, a failing write or port call) is
// raised as a RuntimeError where it happens and caught at the event-loop
// boundary, which reports it and ends the program.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostrel {

// The run-time error numbers and their standard descriptions.
enum class ErrorCode : int {
    Overflow = 6,                // "Overflow"
    OutOfMemory = 7,             // "Out of memory"
    InternalError = 51,          // "Internal error"
    BadFileName = 52,            // "Bad file name or number"
    FileNotFound = 53,           // "File not found"
    FileAlreadyOpen = 55,        // "File already open"
    DeviceIoError = 57,          // "Device I/O error"
    FileAlreadyExists = 58,      // "File already exists"
    DiskFull = 61,               // "Disk full"
    InputPastEndOfFile = 62,     // "Input past end of file"
    TooManyFiles = 67,           // "Too many files"
    DeviceUnavailable = 68,      // "Device unavailable"
    PermissionDenied = 70,       // "Permission denied"
    DiskNotReady = 71,           // "Disk not ready"
    PathFileAccessError = 75,    // "Path/File access error"
    PathNotFound = 76,           // "Path not found"
    InvalidPropertyValue = 380,  // "Invalid property value"
};

// The standard description of an error number ("File not found").
std::string_view Describe(ErrorCode code) noexcept;

class RuntimeError : public std::runtime_error {
public:
    // `detail` says what failed in words a user can act on: the file and
    // line, or the device, and where it helps what to do about it.
    RuntimeError(ErrorCode code, std::string detail);

    ErrorCode code() const noexcept { return m_code; }
    int number() const noexcept { return static_cast<int>(m_code); }
    std::string_view description() const noexcept { return Describe(m_code); }
    const std::string& detail() const noexcept { return m_detail; }

private:
    ErrorCode m_code;
    std::string m_detail;
};

// The forms a run-time error is written out in: the number, the description
// and the detail (left out with its separator when empty), each form with its
// own separators.
enum class ErrorTextForm {
    Message,  // "File not found: cannot find ..." (what())
    Reply,    // "53: File not found: cannot find ..." (a D-Bus error reply)
    Line,     // "Run-time error '53': File not found: cannot find ..." (line
              // breaks in the detail become blanks)
    Box,      // "Run-time error '53':\n\nFile not found\n\ncannot find ..."
};

// The one formatter of a run-time error's text: hands it to `put` piece by
// piece and allocates nothing itself, so that a report can still be written
// when memory has run out.
void WriteErrorText(const RuntimeError& error, ErrorTextForm form,
                    const std::function<void(std::string_view)>& put);
// The same text as one string.
std::string ErrorText(const RuntimeError& error, ErrorTextForm form);

// The error number for a failed system call's errno (ENOENT -> 53,
// EACCES/EPERM -> 70, ENOSPC/EDQUOT -> 61, EIO -> 57, ...; anything else 75).
ErrorCode ErrorCodeForErrno(int err) noexcept;

// The one way a failed system call's errno becomes a RuntimeError. The
// detail is `what` (the step and the file or device that failed), the
// system's reason for `err`, then `then` as it is (what it means or what to
// do; may be empty): "cannot read \"ostrel.cfg\": Permission denied" + then.
// The number is ErrorCodeForErrno(err), or `code` where the caller knows better.
RuntimeError SystemError(int err, std::string_view what, std::string_view then = {});
RuntimeError SystemError(ErrorCode code, int err, std::string_view what,
                         std::string_view then = {});

// Throws SystemError(err, what).
[[noreturn]] void ThrowSystemError(int err, const std::string& what);

// `text` in double quotes, the way error details name files.
std::string Quoted(std::string_view text);

// How much of a value from a file an error detail quotes at most.
inline constexpr std::size_t kQuotedCharacters = 60;

// UTF-8 `text` quoted as Quoted() does, cut after kQuotedCharacters
// characters and then marked "…", so that a long line from a file keeps the
// error box small.
std::string QuotedExcerpt(std::string_view text);

}  // namespace ostrel
