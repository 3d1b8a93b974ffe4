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

// The run-time error numbers; kErrorTable gives each its description.
enum class ErrorCode : int {
    Overflow = 6,
    OutOfMemory = 7,
    InternalError = 51,
    BadFileName = 52,
    FileNotFound = 53,
    FileAlreadyOpen = 55,
    DeviceIoError = 57,
    FileAlreadyExists = 58,
    DiskFull = 61,
    InputPastEndOfFile = 62,
    TooManyFiles = 67,
    DeviceUnavailable = 68,
    PermissionDenied = 70,
    DiskNotReady = 71,
    PathFileAccessError = 75,
    PathNotFound = 76,
    InvalidPropertyValue = 380,
};

// Every error number with its standard description, written once here.
struct ErrorTableEntry {
    ErrorCode code;
    std::string_view description;
};
inline constexpr ErrorTableEntry kErrorTable[] = {
    {ErrorCode::Overflow, "Overflow"},
    {ErrorCode::OutOfMemory, "Out of memory"},
    {ErrorCode::InternalError, "Internal error"},
    {ErrorCode::BadFileName, "Bad file name or number"},
    {ErrorCode::FileNotFound, "File not found"},
    {ErrorCode::FileAlreadyOpen, "File already open"},
    {ErrorCode::DeviceIoError, "Device I/O error"},
    {ErrorCode::FileAlreadyExists, "File already exists"},
    {ErrorCode::DiskFull, "Disk full"},
    {ErrorCode::InputPastEndOfFile, "Input past end of file"},
    {ErrorCode::TooManyFiles, "Too many files"},
    {ErrorCode::DeviceUnavailable, "Device unavailable"},
    {ErrorCode::PermissionDenied, "Permission denied"},
    {ErrorCode::DiskNotReady, "Disk not ready"},
    {ErrorCode::PathFileAccessError, "Path/File access error"},
    {ErrorCode::PathNotFound, "Path not found"},
    {ErrorCode::InvalidPropertyValue, "Invalid property value"},
};

// The standard description of an error number ("File not found"), from
// kErrorTable.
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
