/*
 * Builds the text of run-time errors and turns errno values into such errors. WriteText alone
 * knows the layout of the forms and hands the pieces to a callback; Text collects them into a
 * string, while WriteErrorText passes the caller's own callback through. The RuntimeError
 * constructor fixes its what() text by way of Text, and the other forms are built on request from
 * the stored code and detail. System failures go through SystemError, which adds the system's
 * reason and leaves the throwing to ThrowSystemError or another caller.
 */
#include "base/runtime_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "base/utf8.h"

namespace ostrel {

namespace {

void WriteText(ErrorTextForm form, int number, std::string_view description,
               std::string_view detail, const std::function<void(std::string_view)>& put) {
    struct Separators {
        std::string_view beforeNumber;  // nothing: no number
        std::string_view afterNumber;
        std::string_view beforeDetail;
    };
    Separators separators{};
    switch (form) {
        case ErrorTextForm::Message:
            separators = {{}, {}, ": "};
            break;
        case ErrorTextForm::Reply:
            separators = {"", ": ", ": "};
            break;
        case ErrorTextForm::Line:
            separators = {"Run-time error '", "': ", ": "};
            break;
        case ErrorTextForm::Box:
            separators = {"Run-time error '", "':\n\n", "\n\n"};
            break;
    }
    if (form != ErrorTextForm::Message) {
        std::array<char, 16> digits{};
        // to_chars writes no terminator, so its end pointer gives the length; a 32-bit int needs
        // at most 11 of the 16 characters. The view handed out points into this local array, so
        // `put` must use it before this function returns.
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
        put(separators.beforeNumber);
        put(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
        put(separators.afterNumber);
    }
    put(description);
    if (detail.empty())
        return;
    put(separators.beforeDetail);
    if (form != ErrorTextForm::Line) {
        put(detail);
        return;
    }
    // One line: each line break of the detail becomes a blank.
    for (std::size_t start = 0; start <= detail.size();) {
        // With no break left, find_first_of gives npos and min turns that into the end of the
        // detail. "a\nb" goes out as "a", " ", "b"; "\r\n" counts as two breaks and gives two
        // blanks.
        const std::size_t brk = std::min(detail.find_first_of("\r\n", start), detail.size());
        put(detail.substr(start, brk - start));
        if (brk == detail.size())
            break;
        put(" ");
        start = brk + 1;
    }
}

std::string Text(ErrorTextForm form, int number, std::string_view description,
                 std::string_view detail) {
    std::string text;
    WriteText(form, number, description, detail,
              [&text](std::string_view piece) { text += piece; });
    return text;
}

}  // namespace

std::string_view Describe(ErrorCode code) noexcept {
    for (const ErrorTableEntry& entry : kErrorTable) {
        if (entry.code == code)
            return entry.description;
    }
    // Reached by a number cast to ErrorCode that has no row in the table.
    return "Application-defined or object-defined error";
}

// The base class is initialised first and still reads `detail`, so only the last member may move
// from it.
RuntimeError::RuntimeError(ErrorCode code, std::string detail)
    : std::runtime_error(
          Text(ErrorTextForm::Message, static_cast<int>(code), Describe(code), detail)),
      m_code(code),
      m_detail(std::move(detail)) {}

void WriteErrorText(const RuntimeError& error, ErrorTextForm form,
                    const std::function<void(std::string_view)>& put) {
    WriteText(form, error.number(), error.description(), error.detail(), put);
}

std::string ErrorText(const RuntimeError& error, ErrorTextForm form) {
    return Text(form, error.number(), error.description(), error.detail());
}

// Several causes share a number, such as EROFS and EACCES; SystemError keeps them apart by adding
// the strerror text.
ErrorCode ErrorCodeForErrno(int err) noexcept {
    switch (err) {
        case ENOENT:
            return ErrorCode::FileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return ErrorCode::PermissionDenied;
        case ENOSPC:
        case EDQUOT:
            return ErrorCode::DiskFull;
        case EIO:
            return ErrorCode::DeviceIoError;
        case EBUSY:
        case ENODEV:
        case ENXIO:
            return ErrorCode::DeviceUnavailable;
        case EMFILE:
        case ENFILE:
            return ErrorCode::TooManyFiles;
        case ENOTDIR:
            return ErrorCode::PathNotFound;
        case EEXIST:
            return ErrorCode::FileAlreadyExists;
        case ENOMEM:
            return ErrorCode::OutOfMemory;
        default:
            return ErrorCode::PathFileAccessError;
    }
}

std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}

RuntimeError SystemError(ErrorCode code, int err, std::string_view what, std::string_view then) {
    // strerror names the cause ("Read-only file system") where the number alone
    // would only say "Permission denied".
    std::string detail(what);
    detail += ": ";
    detail += std::strerror(err);
    // No separator is added here, so `then` must bring its own punctuation.
    detail += then;
    return RuntimeError(code, std::move(detail));
}

RuntimeError SystemError(int err, std::string_view what, std::string_view then) {
    return SystemError(ErrorCodeForErrno(err), err, what, then);
}

std::string QuotedExcerpt(std::string_view text) {
    const std::string prefix = FirstCharacters(text, kQuotedCharacters);
    // The prefix is shorter than the text only when something was cut: 60 characters are quoted
    // whole, 61 become the first 60 and the mark.
    return prefix.size() < text.size() ? Quoted(prefix + "\u2026") : Quoted(text);
}

void ThrowSystemError(int err, const std::string& what) {
    throw SystemError(err, what);
}

}  // namespace ostrel
