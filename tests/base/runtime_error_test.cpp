#include "base/runtime_error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <string_view>

namespace ostrel::testing {
namespace {

// The numbers and descriptions users meet in the documentation.
TEST(RuntimeError, TheDocumentedNumbersHaveTheirDescriptions) {
    struct Case {
        ErrorCode code;
        int number;
        const char* description;
    };
    const Case cases[] = {
        {ErrorCode::FileNotFound, 53, "File not found"},
        {ErrorCode::InputPastEndOfFile, 62, "Input past end of file"},
        {ErrorCode::Overflow, 6, "Overflow"},
        {ErrorCode::InvalidPropertyValue, 380, "Invalid property value"},
        {ErrorCode::PermissionDenied, 70, "Permission denied"},
        {ErrorCode::DeviceUnavailable, 68, "Device unavailable"},
        {ErrorCode::DeviceIoError, 57, "Device I/O error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const RuntimeError error(c.code, "somewhere");
        EXPECT_EQ(error.number(), c.number);
        EXPECT_EQ(error.description(), c.description);
        EXPECT_EQ(error.detail(), "somewhere");
        EXPECT_EQ(std::string(error.what()), std::string(c.description) + ": somewhere");
    }
}

// Every entry of the table is one number with one description that the
// error carries.
TEST(RuntimeError, EveryNumberOfTheTableDescribesItself) {
    std::set<int> numbers;
    for (const ErrorTableEntry& entry : kErrorTable) {
        const RuntimeError error(entry.code, "");
        SCOPED_TRACE(error.number());
        EXPECT_TRUE(numbers.insert(error.number()).second) << "listed twice";
        EXPECT_FALSE(entry.description.empty());
        EXPECT_EQ(error.description(), entry.description);
        EXPECT_EQ(std::string(error.what()), entry.description);
    }
    EXPECT_EQ(Describe(static_cast<ErrorCode>(999)), "Application-defined or object-defined error");
}

TEST(RuntimeError, EachFormOfTheTextHasItsOwnSeparators) {
    const RuntimeError withDetail(ErrorCode::FileNotFound, "cannot find \"a.cfg\"\r\nlook again");
    const RuntimeError bare(ErrorCode::Overflow, "");
    struct Case {
        ErrorTextForm form;
        const char* withDetail;
        const char* bare;
    };
    const Case cases[] = {
        {ErrorTextForm::Message, "File not found: cannot find \"a.cfg\"\r\nlook again", "Overflow"},
        {ErrorTextForm::Reply, "53: File not found: cannot find \"a.cfg\"\r\nlook again",
         "6: Overflow"},
        {ErrorTextForm::Line,
         "Run-time error '53': File not found: cannot find \"a.cfg\"  look again",
         "Run-time error '6': Overflow"},
        {ErrorTextForm::Box,
         "Run-time error '53':\n\nFile not found\n\ncannot find \"a.cfg\"\r\nlook again",
         "Run-time error '6':\n\nOverflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.form));
        EXPECT_EQ(ErrorText(withDetail, c.form), c.withDetail);
        EXPECT_EQ(ErrorText(bare, c.form), c.bare);
        std::string pieces;
        WriteErrorText(withDetail, c.form, [&](std::string_view piece) { pieces += piece; });
        EXPECT_EQ(pieces, c.withDetail);
    }
    EXPECT_EQ(std::string(withDetail.what()), ErrorText(withDetail, ErrorTextForm::Message));
}

TEST(RuntimeError, ErrnoMapsToTheNearestNumber) {
    struct Case {
        int err;
        int number;
    };
    const Case cases[] = {
        {ENOENT, 53},  {EACCES, 70}, {EPERM, 70},  {EROFS, 70},  {ENOSPC, 61}, {EDQUOT, 61},
        {EIO, 57},     {EBUSY, 68},  {ENODEV, 68}, {ENXIO, 68},  {EMFILE, 67}, {ENFILE, 67},
        {ENOTDIR, 76}, {EEXIST, 58}, {ENOMEM, 7},  {EISDIR, 75}, {EINVAL, 75}, {ELOOP, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(static_cast<int>(ErrorCodeForErrno(c.err)), c.number);
    }
}

TEST(RuntimeError, SystemErrorAddsTheSystemsReason) {
    try {
        ThrowSystemError(EROFS, "cannot replace /etc/ostrel.cfg");
        FAIL() << "nothing thrown";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 70);
        EXPECT_EQ(e.detail(), "cannot replace /etc/ostrel.cfg: Read-only file system");
    }
}

}  // namespace
}  // namespace ostrel::testing
