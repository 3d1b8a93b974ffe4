#include "settings/settings_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings/settings_reader.h"
#include "tests/support/error_from.h"
#include "tests/support/sample_record.h"
#include "tests/support/temp_dir.h"

namespace ostrel::testing {
namespace {

using testing::ErrorFrom;
using ::testing::HasSubstr;
using testing::kSampleBytes;
using testing::PermissionsOf;
using testing::ReadBytes;
using testing::SampleRecord;
using testing::TempDir;
using testing::WriteBytes;

// ---------------------------------------------------------------------------
// The text written

TEST(FormatSettings, WritesTheExactBytesOfAKnownRecord) {
    EXPECT_EQ(FormatSettings(SampleRecord()), kSampleBytes);
}

TEST(FormatSettings, WritesNumberLinesWithTheirBlanksAndThePortAsBareDigits) {
    struct Case {
        const char* what;
        std::int32_t port;
        std::int16_t value;  // written as the display style and bit 0's mode
        const char* portLine;
        const char* numberLine;
    };
    const Case cases[] = {
        {"first port, zero", 888, 0, "888\r\n", " 0 \r\n"},
        {"second port, minus one from a list without selection", 632, -1, "632\r\n", "-1 \r\n"},
        {"any other port address is written as the second port", 1234, 32767, "632\r\n",
         " 32767 \r\n"},
        {"smallest value keeps its digits", 0, -32768, "632\r\n", "-32768 \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsRecord record = SampleRecord();
        record.portAddress = c.port;
        record.displayStyle = static_cast<DisplayStyle>(c.value);
        record.bitMode[0] = static_cast<BitMode>(c.value);
        const std::string text = FormatSettings(record);
        EXPECT_EQ(text.substr(0, 5), c.portLine);
        const std::string afterStyleNames = "colours\r\n";
        const std::size_t style = text.find(afterStyleNames) + afterStyleNames.size();
        EXPECT_EQ(text.substr(style, text.find("Pump") - style),
                  std::string(c.numberLine) + c.numberLine);
    }
}

TEST(FormatSettings, CutsCaptionsToFiveCharactersInTheWesternCodePage) {
    struct Case {
        const char* what;
        std::string caption;
        std::string written;  // bytes of the line without CR LF
    };
    const Case cases[] = {
        {"seven characters are cut to five", "Heating", "Heati"},
        {"five characters stay whole", "Lamp1", "Lamp1"},
        {"characters, not bytes, are counted", "L\u00FCfter",
         "L\xFC"
         "fte"},
        {"euro sign is a Western character", "\u20AC123456",
         "\x80"
         "1234"},
        {"unrepresentable character becomes ?", "\u0416ar", "?ar"},
        {"empty caption gives an empty line", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsRecord record = SampleRecord();
        record.captions[3] = c.caption;
        const std::string text = FormatSettings(record);
        const std::string before = " 4 \r\n";
        const std::size_t start = text.find(before) + before.size();
        EXPECT_EQ(text.substr(start, text.find("\r\n", start) - start), c.written);
    }
}

TEST(FormatSettings, RefusesTextThatWouldBreakTheLines) {
    struct Case {
        const char* what;
        void (*change)(SettingsRecord&);
        const char* names;
    };
    const Case cases[] = {
        {"CR in a caption", [](SettingsRecord& r) { r.captions[3] = "a\rb"; },
         "caption of bit 3 contains a line break"},
        {"CR LF in a mode name", [](SettingsRecord& r) { r.modeNames[5] = "x\r\ny"; },
         "name of mode 5 contains a line break"},
        {"CR in a style name", [](SettingsRecord& r) { r.styleNames[2] = "\r"; },
         "name of display style 2 contains a line break"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsRecord record = SampleRecord();
        c.change(record);
        const auto error = ErrorFrom([&] { FormatSettings(record); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->number(), 380);
        EXPECT_EQ(error->description(), "Invalid property value");
        EXPECT_THAT(error->detail(), HasSubstr(c.names));
    }
}

TEST(WriteSettings, LineFeedsInTextReadBackWhereverTheyStand) {
    // A lone LF is part of a value, at its start too: the CR LF before it
    // gives up only its own LF.
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    SettingsRecord record = SampleRecord();
    record.captions[0] = "\nab";
    record.modeNames[2] = "\n\nx\n";
    record.styleNames[1] = "\n";
    WriteSettings(path, record);
    EXPECT_EQ(ReadSettings(path), record);
}

TEST(FormatSettings, CaptionCutBeforeItsCrIsWritten) {
    SettingsRecord record = SampleRecord();
    record.captions[1] = "Motor\r";
    EXPECT_THAT(FormatSettings(record), HasSubstr(" 2 \r\nMotor\r\n 3 "));
}

// ---------------------------------------------------------------------------
// Round trips through a real file

TEST(WriteSettings, RoundTripKeepsTheRecordAndTheBytes) {
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    WriteBytes(path, kSampleBytes);
    const SettingsRecord first = ReadSettings(path);
    WriteSettings(path, first);
    EXPECT_EQ(ReadBytes(path), kSampleBytes);
    EXPECT_EQ(ReadSettings(path), first);
    EXPECT_EQ(dir.Listing(), std::set<std::string>{"ostrel.cfg"});
}

TEST(WriteSettings, RoundTripKeepsEveryByteExceptCr) {
    // All 255 byte values other than CR, spread over the twelve names (which are
    // never cut).
    std::string bytes;
    for (int b = 1; b < 256; ++b) {
        if (b != '\r')
            bytes += static_cast<char>(b);
    }
    bytes += '\0';
    constexpr std::size_t kNames = kModeCount + kStyleCount;
    const std::size_t chunk = bytes.size() / kNames + 1;
    std::string file = "888\r\n";
    for (std::size_t i = 0; i < kNames; ++i)
        file += bytes.substr(i * chunk, chunk) + "\r\n";
    file += kSampleBytes.substr(kSampleBytes.find(" 2 \r\n"));

    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    WriteBytes(path, file);
    WriteSettings(path, ReadSettings(path));
    EXPECT_EQ(ReadBytes(path), file);
}

TEST(WriteSettings, RewritesNumberLinesInTheirOwnForm) {
    std::string file = kSampleBytes;
    file.replace(0, 3, "&H378");
    file.replace(file.find(" 2 \r\n"), 3, "2.5");
    file.replace(file.find(" 1 \r\nPump"), 3, "1abc");
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    WriteBytes(path, file);
    WriteSettings(path, ReadSettings(path));
    EXPECT_EQ(ReadBytes(path), kSampleBytes);
}

TEST(WriteSettings, SevenCharacterCaptionIsReadWholeAndWrittenAsFive) {
    std::string file = kSampleBytes;
    file.replace(file.find("Pump"), 4, "Pumpe 1");
    file.replace(file.find("Fan"), 3,
                 "L\xFC"
                 "fter");
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    WriteBytes(path, file);
    const SettingsRecord read = ReadSettings(path);
    EXPECT_EQ(read.captions[0], "Pumpe 1");
    EXPECT_EQ(read.captions[1], "L\u00FCfter");
    WriteSettings(path, read);
    const SettingsRecord again = ReadSettings(path);
    EXPECT_EQ(again.captions[0], "Pumpe");
    EXPECT_EQ(again.captions[1], "L\u00FCfte");
    EXPECT_THAT(ReadBytes(path), HasSubstr("\r\nL\xFC"
                                           "fte\r\n"));
}

// ---------------------------------------------------------------------------
// Replacing the file

TEST(WriteSettings, KeepsThePermissionBitsOfTheOldFile) {
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    WriteBytes(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    WriteSettings(path, SampleRecord());
    EXPECT_EQ(PermissionsOf(path), 0640u);
    EXPECT_EQ(ReadBytes(path), kSampleBytes);
}

TEST(WriteSettings, NewFileGetsTheUsualPermissions) {
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    const mode_t oldMask = ::umask(027);
    WriteSettings(path, SampleRecord());
    ::umask(oldMask);
    EXPECT_EQ(PermissionsOf(path), 0640u);
    EXPECT_EQ(ReadBytes(path), kSampleBytes);
}

TEST(WriteSettings, ReplacesTheTargetOfASymbolicLinkAndKeepsTheLink) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "real");
    const std::string target = dir.File("real/settings.txt");
    const std::string link = dir.File("ostrel.cfg");
    WriteBytes(target, "old");
    std::filesystem::create_symlink("real/settings.txt", link);

    WriteSettings(link, SampleRecord());

    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), "real/settings.txt");
    EXPECT_EQ(ReadBytes(target), kSampleBytes);
    EXPECT_EQ(dir.Listing(), (std::set<std::string>{"ostrel.cfg", "real"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "real"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(WriteSettings, BareNameIsWrittenInTheCurrentDirectory) {
    TempDir dir;
    const auto oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    WriteBytes(kSettingsFileName, "old");
    WriteSettings(kSettingsFileName, SampleRecord());
    std::filesystem::current_path(oldCwd);
    EXPECT_EQ(ReadBytes(dir.File("ostrel.cfg")), kSampleBytes);
    EXPECT_EQ(dir.Listing(), std::set<std::string>{"ostrel.cfg"});
}

TEST(WriteSettings, MissingDirectoryFailsNamingIt) {
    TempDir dir;
    const std::string missing = dir.File("no such directory");
    const auto error = ErrorFrom([&] { WriteSettings(missing + "/ostrel.cfg", SampleRecord()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), 53);
    EXPECT_THAT(error->detail(), HasSubstr("cannot create a temporary file in " + missing));
}

TEST(WriteSettings, ReadOnlyDirectoryRewritesAWritableFileInPlace) {
    if (testing::RunningAsRoot()) {
        GTEST_SKIP() << "root writes into a directory whatever its permission bits say; "
                        "SaveChoice covers the folder that refuses a new file";
    }
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    WriteBytes(path, "old");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    WriteSettings(path, SampleRecord());
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(ReadBytes(path), kSampleBytes);
    EXPECT_EQ(dir.Listing(), std::set<std::string>{"ostrel.cfg"});
}

TEST(WriteSettings, RefusedTextWritesNothing) {
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    WriteBytes(path, kSampleBytes);
    SettingsRecord record = SampleRecord();
    record.captions[3] = "a\rb";
    const auto error = ErrorFrom([&] { WriteSettings(path, record); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), 380);
    EXPECT_THAT(error->detail(), HasSubstr("cannot save " + path + ": the caption of bit 3"));
    EXPECT_THAT(error->detail(), HasSubstr(path + " is unchanged"));
    EXPECT_EQ(ReadBytes(path), kSampleBytes);
    EXPECT_EQ(dir.Listing(), std::set<std::string>{"ostrel.cfg"});
}

// ---------------------------------------------------------------------------
// Failures at each step, through the file-system seam

enum class Step { Stat, MakeTemp, FChmod, Write, FSync, Close, Rename };

// The real calls, except that the `failOnCall`-th call of `failStep` fails
// with `err`, and each write takes at most `maxWrite` bytes.
class FailingFileSystem : public FileSystem {
public:
    FailingFileSystem(Step failStep, int failOnCall, int err)
        : m_failStep(failStep), m_failOnCall(failOnCall), m_err(err) {}
    FailingFileSystem() : FailingFileSystem(Step::Stat, 0, 0) {}

    std::size_t maxWrite = 64;
    int interruptFirstWrite = 0;  // EINTR before the first write goes through

    int MakeTemp(char* pathTemplate) override {
        return Fails(Step::MakeTemp) ? -1 : FileSystem::MakeTemp(pathTemplate);
    }
    int Stat(const char* path, struct stat* st) override {
        return Fails(Step::Stat) ? -1 : FileSystem::Stat(path, st);
    }
    int FChmod(int fd, mode_t mode) override {
        return Fails(Step::FChmod) ? -1 : FileSystem::FChmod(fd, mode);
    }
    ssize_t Write(int fd, const void* data, std::size_t size) override {
        if (interruptFirstWrite > 0) {
            --interruptFirstWrite;
            errno = EINTR;
            return -1;
        }
        return Fails(Step::Write) ? -1 : FileSystem::Write(fd, data, std::min(size, maxWrite));
    }
    int FSync(int fd) override { return Fails(Step::FSync) ? -1 : FileSystem::FSync(fd); }
    int Close(int fd) override {
        // Like the real call, a failing close still releases the descriptor.
        const int result = FileSystem::Close(fd);
        return Fails(Step::Close) ? -1 : result;
    }
    int Rename(const char* from, const char* to) override {
        return Fails(Step::Rename) ? -1 : FileSystem::Rename(from, to);
    }

    int calls(Step step) const {
        const auto it = m_calls.find(step);
        return it == m_calls.end() ? 0 : it->second;
    }

private:
    bool Fails(Step step) {
        const int call = ++m_calls[step];
        if (step != m_failStep || call != m_failOnCall)
            return false;
        errno = m_err;
        return true;
    }

    Step m_failStep;
    int m_failOnCall;
    int m_err;
    std::map<Step, int> m_calls;
};

TEST(WriteSettings, ShortAndInterruptedWritesStillWriteEverything) {
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    WriteBytes(path, "old");
    FailingFileSystem fs;
    fs.maxWrite = 7;
    fs.interruptFirstWrite = 2;
    WriteSettings(path, SampleRecord(), fs);
    EXPECT_EQ(ReadBytes(path), kSampleBytes);
    EXPECT_GT(fs.calls(Step::Write), static_cast<int>(kSampleBytes.size() / 7));
    EXPECT_EQ(dir.Listing(), std::set<std::string>{"ostrel.cfg"});
}

struct FailureCase {
    const char* what;
    Step step;
    int call;
    int err;
    int number;
    const char* detail;  // followed by the path it names
    enum Names { SettingsFile, TempFile, Directory } names;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.what;
}

class FailedWrite : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedWrite, LeavesTheOldFileIntactAndNoTemporaryFile) {
    const FailureCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    const std::string old = "old contents\r\nmust survive\r\n";
    WriteBytes(path, old);
    FailingFileSystem fs(c.step, c.call, c.err);

    const auto error = ErrorFrom([&] { WriteSettings(path, SampleRecord(), fs); });

    ASSERT_TRUE(error);
    EXPECT_EQ(fs.calls(c.step), c.call) << "the failing step was not reached";
    EXPECT_EQ(error->number(), c.number);
    EXPECT_THAT(error->detail(), HasSubstr(std::strerror(c.err)));
    const std::string named = c.names == FailureCase::SettingsFile ? path
                              : c.names == FailureCase::TempFile   ? dir.File(".ostrel.cfg.")
                                                                   : dir.path().string() + ":";
    EXPECT_THAT(error->detail(), HasSubstr(std::string(c.detail) + named));
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(dir.Listing(), std::set<std::string>{"ostrel.cfg"});
}

const FailureCase kFailureCases[] = {
    {"examining the old file, EACCES", Step::Stat, 1, EACCES, 70, "cannot examine ",
     FailureCase::SettingsFile},
    {"creating the temporary file, EACCES", Step::MakeTemp, 1, EACCES, 70,
     "cannot create a temporary file in ", FailureCase::Directory},
    {"creating the temporary file, EROFS", Step::MakeTemp, 1, EROFS, 70,
     "cannot create a temporary file in ", FailureCase::Directory},
    {"setting its permissions, EPERM", Step::FChmod, 1, EPERM, 70, "cannot set the permissions of ",
     FailureCase::TempFile},
    {"first write, ENOSPC", Step::Write, 1, ENOSPC, 61, "cannot write ", FailureCase::TempFile},
    {"a later write, EIO", Step::Write, 3, EIO, 57, "cannot write ", FailureCase::TempFile},
    {"a later write, EDQUOT", Step::Write, 2, EDQUOT, 61, "cannot write ", FailureCase::TempFile},
    {"flushing to disk, EIO", Step::FSync, 1, EIO, 57, "cannot flush ", FailureCase::TempFile},
    {"closing, ENOSPC", Step::Close, 1, ENOSPC, 61, "cannot write ", FailureCase::TempFile},
    {"renaming over the old file, EACCES", Step::Rename, 1, EACCES, 70, "cannot replace ",
     FailureCase::SettingsFile},
    {"renaming over the old file, EBUSY", Step::Rename, 1, EBUSY, 68, "cannot replace ",
     FailureCase::SettingsFile},
};

INSTANTIATE_TEST_SUITE_P(EachStep, FailedWrite, ::testing::ValuesIn(kFailureCases));

// ---------------------------------------------------------------------------
// Rename or rewrite in place: what the seam says decides

// The real calls, logged by name, with facts a test cannot make as root.
class FactsFileSystem : public FileSystem {
public:
    bool folderRefuses = false;        // the folder takes no new file
    bool mayNotWrite = false;          // this process may not write the file
    bool ownerNotKept = false;         // the new file has another owner, and chown is refused
    int failPWriteFrom = 0;            // PWrite calls from this one (1-based) on fail with ENOSPC
    int failPWriteUntil = 0;           // ... up to this one (0: all later ones)
    bool attributesRefused = false;    // FSetXattr fails with EPERM
    std::function<void()> beforeOpen;  // runs right before Open: a swap of the file
    std::vector<std::string> calls;

    int Access(const char* path, int mode) override {
        calls.emplace_back("Access");
        struct stat st {};
        const bool folder = ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
        if ((folder && folderRefuses) || (!folder && mayNotWrite)) {
            errno = EACCES;
            return -1;
        }
        return FileSystem::Access(path, mode);
    }
    int MakeTemp(char* pathTemplate) override {
        calls.emplace_back("MakeTemp");
        return FileSystem::MakeTemp(pathTemplate);
    }
    int FStat(int fd, struct stat* st) override {
        const int result = FileSystem::FStat(fd, st);
        if (ownerNotKept)
            st->st_uid += 1;
        return result;
    }
    int FChown(int fd, uid_t owner, gid_t group) override {
        calls.emplace_back("FChown");
        if (ownerNotKept) {
            errno = EPERM;
            return -1;
        }
        return FileSystem::FChown(fd, owner, group);
    }
    int Open(const char* path, int flags) override {
        calls.emplace_back("Open");
        if (beforeOpen)
            beforeOpen();
        return FileSystem::Open(path, flags);
    }
    int FSetXattr(int fd, const char* name, const void* value, std::size_t size) override {
        calls.emplace_back("FSetXattr");
        if (attributesRefused) {
            errno = EPERM;
            return -1;
        }
        return FileSystem::FSetXattr(fd, name, value, size);
    }
    ssize_t PWrite(int fd, const void* data, std::size_t size, off_t offset) override {
        const int call = ++m_pwrites;
        if (failPWriteFrom > 0 && call >= failPWriteFrom &&
            (failPWriteUntil == 0 || call <= failPWriteUntil)) {
            errno = ENOSPC;
            return -1;
        }
        // A few bytes at a time, so that a failure lands part-way.
        return FileSystem::PWrite(fd, data, std::min<std::size_t>(size, 16), offset);
    }
    int Rename(const char* from, const char* to) override {
        calls.emplace_back("Rename");
        return FileSystem::Rename(from, to);
    }
    int Unlink(const char* path) override {
        calls.emplace_back("Unlink");
        return FileSystem::Unlink(path);
    }

    bool Made(const char* call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

private:
    int m_pwrites = 0;
};

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

TEST(SaveChoice, RenamesWhereSafeAndRewritesInPlaceWhereARenameWouldLoseSomething) {
    struct Row {
        const char* what;
        void (*arrange)(FactsFileSystem&);
        bool hardLink;  // a second name for the file in the same folder
        bool inPlace;
    };
    const Row rows[] = {
        {"an ordinary file is replaced by a rename", [](FactsFileSystem&) {}, false, false},
        {"a folder that refuses a new file: in place",
         [](FactsFileSystem& fs) { fs.folderRefuses = true; }, false, true},
        {"a file with two links: in place", [](FactsFileSystem&) {}, true, true},
        {"an owner that cannot be kept: in place",
         [](FactsFileSystem& fs) { fs.ownerNotKept = true; }, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string path = dir.File("ostrel.cfg");
        WriteBytes(path, "old contents\r\n");
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        const std::string other = dir.File("other-name.cfg");
        if (row.hardLink) {
            ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
        }
        const ino_t before = InodeOf(path);
        FactsFileSystem fs;
        row.arrange(fs);

        WriteSettings(path, SampleRecord(), fs);

        EXPECT_EQ(ReadBytes(path), kSampleBytes);
        EXPECT_EQ(PermissionsOf(path), 0640u);
        EXPECT_EQ(InodeOf(path) == before, row.inPlace);
        EXPECT_EQ(fs.Made("Open"), row.inPlace);
        EXPECT_EQ(fs.Made("Rename"), !row.inPlace);
        if (row.hardLink) {
            EXPECT_EQ(ReadBytes(other), kSampleBytes) << "the other link sees the new contents";
        }
        const std::set<std::string> names =
            row.hardLink ? std::set<std::string>{"ostrel.cfg", "other-name.cfg"}
                         : std::set<std::string>{"ostrel.cfg"};
        EXPECT_EQ(dir.Listing(), names) << "no temporary file is left";
    }
}

TEST(SaveChoice, AFileThisProcessMayNotWriteIsRefusedAndLeftAlone) {
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    WriteBytes(path, "old contents\r\n");
    FactsFileSystem fs;
    fs.mayNotWrite = true;
    const auto error = ErrorFrom([&] { WriteSettings(path, SampleRecord(), fs); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), 70);
    EXPECT_THAT(error->detail(), HasSubstr("you may not write " + path));
    EXPECT_THAT(error->detail(), HasSubstr(path + " is unchanged"));
    EXPECT_EQ(ReadBytes(path), "old contents\r\n");
    EXPECT_FALSE(fs.Made("MakeTemp"));
    EXPECT_FALSE(fs.Made("Open"));
}

TEST(SaveChoice, ARewriteThatFailsPartWayPutsTheOldBytesBack) {
    struct Row {
        const char* what;
        int failFrom;
        int failUntil;
        const char* says;
    };
    const Row rows[] = {
        {"the second write fails, the old bytes go back", 2, 2, " is unchanged"},
        {"writing the old bytes back fails too", 2, 0, " may be damaged"},
    };
    const std::string old = "old contents, long enough for several writes\r\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string path = dir.File("ostrel.cfg");
        WriteBytes(path, old);
        FactsFileSystem fs;
        fs.folderRefuses = true;
        fs.failPWriteFrom = row.failFrom;
        fs.failPWriteUntil = row.failUntil;
        const auto error = ErrorFrom([&] { WriteSettings(path, SampleRecord(), fs); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->number(), 61);
        EXPECT_THAT(error->detail(), HasSubstr("cannot rewrite " + path));
        EXPECT_THAT(error->detail(), HasSubstr(std::strerror(ENOSPC)));
        EXPECT_THAT(error->detail(), HasSubstr(path + row.says));
        if (row.failUntil != 0) {
            EXPECT_EQ(ReadBytes(path), old);
        }
        EXPECT_EQ(dir.Listing(), std::set<std::string>{"ostrel.cfg"});
    }
}

// ---------------------------------------------------------------------------
// What the path names at the time of the save

// A named pipe at `path`.
void MakeFifo(const std::string& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
}

bool IsFifo(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

TEST(SaveChoice, APathThatNamesNoRegularFileAtSaveTimeIsLeftAlone) {
    struct Row {
        const char* what;
        bool throughLink;  // the settings path is a symbolic link to the pipe
        bool folderRefuses;
    };
    const Row rows[] = {
        {"a named pipe in place of the file", false, false},
        {"the file swapped for a link to a named pipe", true, false},
        {"the same where the save would rewrite in place", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string fifo = dir.File("pipe");
        MakeFifo(fifo);
        const std::string path = row.throughLink ? dir.File("ostrel.cfg") : fifo;
        if (row.throughLink) {
            ASSERT_EQ(::symlink(fifo.c_str(), path.c_str()), 0);
        }
        FactsFileSystem fs;
        fs.folderRefuses = row.folderRefuses;

        const auto error = ErrorFrom([&] { WriteSettings(path, SampleRecord(), fs); });

        ASSERT_TRUE(error);
        EXPECT_EQ(error->number(), 75);
        EXPECT_THAT(error->detail(), HasSubstr("cannot save " + fifo + ": it is a named pipe"));
        EXPECT_THAT(error->detail(), HasSubstr(fifo + " is unchanged"));
        EXPECT_TRUE(IsFifo(fifo)) << "the pipe was replaced";
        EXPECT_FALSE(fs.Made("MakeTemp"));
        EXPECT_FALSE(fs.Made("Open"));
    }
}

TEST(SaveChoice, ARewriteInPlaceOpensOnlyTheRegularFileItExamined) {
    // The file is swapped between the save's look at it and its opening.
    struct Row {
        const char* what;
        void (*swap)(const TempDir& dir, const std::string& path);
        const char* says;
    };
    const Row rows[] = {
        {"swapped for a named pipe: no wait for a writer",
         [](const TempDir&, const std::string& path) {
             ASSERT_EQ(::unlink(path.c_str()), 0);
             MakeFifo(path);
         },
         ": it is a named pipe"},
        {"swapped for a link to an endless device: nothing read",
         [](const TempDir&, const std::string& path) {
             ASSERT_EQ(::unlink(path.c_str()), 0);
             ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
         },
         ": it is a character device"},
        {"swapped for another regular file: left alone",
         [](const TempDir& dir, const std::string& path) {
             WriteBytes(dir.File("other"), "another file\r\n");
             ASSERT_EQ(::rename(dir.File("other").c_str(), path.c_str()), 0);
         },
         ": it was replaced by another file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string path = dir.File("ostrel.cfg");
        WriteBytes(path, "old contents\r\n");
        FactsFileSystem fs;
        fs.folderRefuses = true;
        fs.beforeOpen = [&] { row.swap(dir, path); };

        const auto error = ErrorFrom([&] { WriteSettings(path, SampleRecord(), fs); });

        ASSERT_TRUE(error);
        EXPECT_EQ(error->number(), 75);
        EXPECT_THAT(error->detail(), HasSubstr("cannot save " + path + row.says));
        EXPECT_THAT(error->detail(), HasSubstr(path + " is unchanged"));
    }
}

TEST(SaveChoice, AnInPlaceRewriteRefusesAFileFarLargerThanSettings) {
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    const std::string huge(kSettingsFileLimit + 1, 'x');
    WriteBytes(path, huge);
    FactsFileSystem fs;
    fs.folderRefuses = true;
    const auto error = ErrorFrom([&] { WriteSettings(path, SampleRecord(), fs); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), 75);
    EXPECT_THAT(error->detail(), HasSubstr("is larger than"));
    EXPECT_EQ(ReadBytes(path), huge);
}

// ---------------------------------------------------------------------------
// Extended attributes and access control lists

std::string AttributeOf(const std::string& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (n < 0)
        return "<" + std::string(std::strerror(errno)) + ">";
    value.resize(static_cast<std::size_t>(n));
    return value;
}

// An access control list in the kernel's xattr form: the owner rw-, user
// 4242 r--, the group r--, the mask r--, others ---.
std::string AccessList() {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    const Entry entries[] = {{0x01, 6, 0xFFFFFFFF},
                             {0x02, 4, 4242},
                             {0x04, 4, 0xFFFFFFFF},
                             {0x10, 4, 0xFFFFFFFF},
                             {0x20, 0, 0xFFFFFFFF}};
    const std::uint32_t version = 2;
    std::string bytes(reinterpret_cast<const char*>(&version), sizeof version);
    bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return bytes;
}

TEST(SaveChoice, ExtendedAttributesAndAccessListsSurviveTheSave) {
    struct Row {
        const char* what;
        bool refused;  // the new file cannot take the attributes
        bool inPlace;
    };
    const Row rows[] = {
        {"copied to the new file, which replaces the old one", false, false},
        {"not settable on a new file: the old one is rewritten in place", true, true},
    };
    const std::string list = AccessList();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string path = dir.File("ostrel.cfg");
        WriteBytes(path, "old contents\r\n");
        if (::setxattr(path.c_str(), "user.ostrel.test", "kept", 4, 0) != 0 ||
            ::setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0) {
            GTEST_SKIP() << "this file system takes no extended attributes or access lists: "
                         << std::strerror(errno);
        }
        const std::string acl = AttributeOf(path, "system.posix_acl_access");
        const ino_t before = InodeOf(path);
        FactsFileSystem fs;
        fs.attributesRefused = row.refused;

        WriteSettings(path, SampleRecord(), fs);

        EXPECT_EQ(ReadBytes(path), kSampleBytes);
        EXPECT_EQ(AttributeOf(path, "user.ostrel.test"), "kept");
        EXPECT_EQ(AttributeOf(path, "system.posix_acl_access"), acl);
        EXPECT_EQ(PermissionsOf(path), 0640u) << "the mode shows the list's mask";
        EXPECT_EQ(InodeOf(path) == before, row.inPlace);
        EXPECT_EQ(dir.Listing(), std::set<std::string>{"ostrel.cfg"});
    }
}

}  // namespace
}  // namespace ostrel::testing
