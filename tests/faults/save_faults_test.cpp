// Every file-system call of a save fails in turn, and a save killed at random
// moments. The settings writer's own tests fail each kind of step once; here
// every call of a whole save is failed, every write of a save split into many
// short writes included, with and without an old file, and a failing clean-up.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pwd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/runtime_error.h"
#include "settings/file_system.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"
#include "tests/support/row_name.h"
#include "tests/support/sample_record.h"
#include "tests/support/temp_dir.h"

namespace ostrel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Record "A" or "B": they differ in every field.
SettingsRecord Record(const std::string& tag) {
    const bool a = tag == "A";
    std::array<BitMode, kBitCount> modes{};
    std::array<std::string, kBitCount> captions;
    for (std::size_t i = 0; i < kBitCount; ++i) {
        modes[i] = static_cast<BitMode>(a ? i : 7 - i);
        captions[i] = tag + std::to_string(i);
    }
    return testing::RecordBuilder()
        .Port(a ? kFirstPortAddress : kSecondPortAddress)
        .StyleName(3, "colours " + tag)
        .Style(a ? DisplayStyle::StylePlain : DisplayStyle::StyleColours)
        .Modes(modes)
        .Captions(captions);
}

// The real calls, each one logged by name; the `failAt`-th call (1-based,
// counted over all calls) fails with `err`, and so does every Unlink when
// `failUnlink` is set. Writes take at most `maxWrite` bytes, so that a save
// is many writes.
class SweepFileSystem : public FileSystem {
public:
    int failAt = 0;
    int err = EIO;
    bool failUnlink = false;
    std::size_t maxWrite = 16;
    std::vector<std::string> calls;

    int MakeTemp(char* pathTemplate) override {
        return Fails("MakeTemp") ? -1 : FileSystem::MakeTemp(pathTemplate);
    }
    int Stat(const char* path, struct stat* st) override {
        return Fails("Stat") ? -1 : FileSystem::Stat(path, st);
    }
    int FChmod(int fd, mode_t mode) override {
        return Fails("FChmod") ? -1 : FileSystem::FChmod(fd, mode);
    }
    ssize_t Write(int fd, const void* data, std::size_t size) override {
        return Fails("Write") ? -1 : FileSystem::Write(fd, data, std::min(size, maxWrite));
    }
    int FSync(int fd) override { return Fails("FSync") ? -1 : FileSystem::FSync(fd); }
    int Close(int fd) override {
        // A failing close still releases the descriptor, as the real one does.
        const int result = FileSystem::Close(fd);
        return Fails("Close") ? -1 : result;
    }
    int Rename(const char* from, const char* to) override {
        return Fails("Rename") ? -1 : FileSystem::Rename(from, to);
    }
    int Unlink(const char* path) override {
        calls.push_back("Unlink");
        if (failUnlink) {
            errno = EACCES;
            return -1;
        }
        return FileSystem::Unlink(path);
    }

private:
    bool Fails(const char* name) {
        calls.emplace_back(name);
        if (static_cast<int>(calls.size()) != failAt)
            return false;
        errno = err;
        return true;
    }
};

std::optional<RuntimeError> SaveError(const std::string& path, const SettingsRecord& record,
                                      FileSystem& fileSystem) {
    try {
        WriteSettings(path, record, fileSystem);
    } catch (const RuntimeError& e) {
        return e;
    }
    return std::nullopt;
}

// The calls of a save that goes through, in order.
std::vector<std::string> CallsOfASave(bool withOldFile) {
    TempDir dir;
    const std::string path = dir.File(kSettingsFileName);
    if (withOldFile)
        WriteBytes(path, "old\r\n");
    SweepFileSystem recorder;
    WriteSettings(path, Record("B"), recorder);
    return recorder.calls;
}

TEST(SaveFaults, ASaveSplitIntoShortWritesMakesEveryKindOfCall) {
    const std::vector<std::string> calls = CallsOfASave(true);
    const std::string contents = FormatSettings(Record("B"));
    const auto writes = std::count(calls.begin(), calls.end(), "Write");
    EXPECT_EQ(static_cast<std::size_t>(writes), (contents.size() + 15) / 16);
    for (const char* step : {"Stat", "MakeTemp", "FChmod", "FSync", "Close", "Rename"})
        EXPECT_EQ(std::count(calls.begin(), calls.end(), step), 1) << step;
    EXPECT_EQ(calls.front(), "Stat");
    EXPECT_EQ(calls.back(), "Rename");
}

struct SweepCase {
    const char* what;
    bool withOldFile;
    int err;
    int number;  // the error number every failure must give
};

class EveryCallFails : public ::testing::TestWithParam<SweepCase> {};

TEST_P(EveryCallFails, OldFileStaysByteForByteAndNoTemporaryFileIsLeft) {
    const SweepCase& c = GetParam();
    const std::vector<std::string> calls = CallsOfASave(c.withOldFile);
    // Stat failing with ENOENT means "no old file" and is no failure at all.
    const int first = c.withOldFile && c.err != ENOENT ? 1 : 2;
    for (int k = first; k <= static_cast<int>(calls.size()); ++k) {
        SCOPED_TRACE("failing call " + std::to_string(k) + ", " + calls[k - 1]);
        TempDir dir;
        const std::string path = dir.File(kSettingsFileName);
        const std::string old = "old contents\r\nmust survive\r\n";
        if (c.withOldFile) {
            WriteBytes(path, old);
            ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        }
        SweepFileSystem fileSystem;
        fileSystem.failAt = k;
        fileSystem.err = c.err;

        const auto error = SaveError(path, Record("B"), fileSystem);

        ASSERT_TRUE(error) << "a save whose call failed reported success";
        EXPECT_EQ(error->number(), c.number);
        EXPECT_THAT(error->detail(), HasSubstr(std::strerror(c.err)));
        EXPECT_THAT(error->detail(), HasSubstr(path + " is unchanged"));
        if (c.withOldFile) {
            EXPECT_EQ(ReadBytes(path), old);
            EXPECT_EQ(dir.Listing(), std::set<std::string>{kSettingsFileName});
        } else {
            EXPECT_EQ(dir.Listing(), std::set<std::string>{});
        }
        // The save stops at the failure: nothing but the clean-up follows it.
        for (std::size_t later = static_cast<std::size_t>(k); later < fileSystem.calls.size();
             ++later) {
            EXPECT_THAT(fileSystem.calls[later], ::testing::AnyOf("Close", "Unlink"));
        }
        // And the next save goes through.
        WriteSettings(path, Record("A"));
        EXPECT_EQ(ReadSettings(path), Record("A"));
    }
}

const SweepCase kSweepCases[] = {
    {"old file, device error", true, EIO, 57},
    {"old file, disk full", true, ENOSPC, 61},
    {"old file, permission denied", true, EACCES, 70},
    {"no old file, device error", false, EIO, 57},
    {"no old file, disk full", false, ENOSPC, 61},
};

void PrintTo(const SweepCase& c, std::ostream* os) {
    *os << c.what;
}

INSTANTIATE_TEST_SUITE_P(Sweep, EveryCallFails, ::testing::ValuesIn(kSweepCases),
                         testing::ByRowName());

TEST(SaveFaults, FailedCleanUpLeavesATemporaryFileThatNeverReplacesTheSettings) {
    TempDir dir;
    const std::string path = dir.File(kSettingsFileName);
    const std::string old = FormatSettings(Record("A"));
    WriteBytes(path, old);
    const std::vector<std::string> calls = CallsOfASave(true);
    const auto fsync = std::find(calls.begin(), calls.end(), "FSync") - calls.begin() + 1;

    SweepFileSystem fileSystem;
    fileSystem.failAt = static_cast<int>(fsync);
    fileSystem.failUnlink = true;
    const auto error = SaveError(path, Record("B"), fileSystem);

    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), 57);  // the failed step's error, not the clean-up's
    EXPECT_EQ(ReadBytes(path), old);
    std::set<std::string> names = dir.Listing();
    ASSERT_EQ(names.size(), 2u);
    names.erase(kSettingsFileName);
    EXPECT_THAT(*names.begin(), StartsWith(std::string(".") + kSettingsFileName + "."));

    WriteSettings(path, Record("B"));
    EXPECT_EQ(ReadSettings(path), Record("B"));
    EXPECT_EQ(dir.Listing().size(), 2u);
}

// ---------------------------------------------------------------------------
// A save killed at random moments

int LeftoverCount(const TempDir& dir) {
    int count = 0;
    for (const std::string& name : dir.Listing())
        count += name != kSettingsFileName ? 1 : 0;
    return count;
}

// Saves B and A in turn until killed (the file starts as A, so the first
// save changes it); tells the parent through `report` once it runs and
// again after each finished save.
[[noreturn]] void SaveForever(const std::string& path, int report) {
    const SettingsRecord records[2] = {Record("B"), Record("A")};
    const char byte = 1;
    if (::write(report, &byte, 1) != 1)
        ::_exit(3);
    for (unsigned n = 0;; ++n) {
        try {
            WriteSettings(path, records[n % 2]);
        } catch (const RuntimeError&) {
            ::_exit(2);
        }
        if (::write(report, &byte, 1) != 1)
            ::_exit(3);
    }
}

TEST(SaveCrash, KilledAtAnyMomentTheFileIsTheOldOrTheNewRecordWhole) {
    constexpr int kKills = 300;
    TempDir dir;
    const std::string path = dir.File(kSettingsFileName);
    const std::string a = FormatSettings(Record("A"));
    const std::string b = FormatSettings(Record("B"));
    WriteBytes(path, a);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    std::mt19937 random(20061201);
    // The kill comes after one or two finished saves (so that both records
    // are seen however slow the disk), and then at a delay from at once to a
    // few saves later, so that it lands in every step of a save.
    std::uniform_int_distribution<int> delayMicroseconds(0, 4000);
    int sawA = 0;
    int sawB = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            SaveForever(path, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        char byte = 0;
        ASSERT_EQ(::read(pipeFds[0], &byte, 1), 1);  // running
        for (int saves = 0; saves < 1 + kill % 2; ++saves)
            ASSERT_EQ(::read(pipeFds[0], &byte, 1), 1) << "no finished save";
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself, status " << status;

        const std::string now = ReadBytes(path);
        ASSERT_TRUE(now == a || now == b) << "the settings file is neither record whole:\n" << now;
        (now == a ? sawA : sawB) += 1;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        for (const std::string& name : dir.Listing()) {
            if (name != kSettingsFileName) {
                EXPECT_THAT(name, StartsWith(std::string(".") + kSettingsFileName + "."));
            }
        }
    }
    // A leftover temporary file is what a kill between creating it and the
    // rename leaves behind; it never stands in for the settings file, and a
    // save made with any number of them around goes through.
    const int leftovers = LeftoverCount(dir);
    ::testing::Test::RecordProperty("leftover_temporary_files", leftovers);
    ::testing::Test::RecordProperty("killed_with_A", sawA);
    ::testing::Test::RecordProperty("killed_with_B", sawB);
    EXPECT_GT(sawA, 0);
    EXPECT_GT(sawB, 0);
    WriteSettings(path, Record("B"));
    EXPECT_EQ(ReadBytes(path), b);
    WriteSettings(path, Record("A"));
    EXPECT_EQ(ReadBytes(path), a);
    EXPECT_EQ(LeftoverCount(dir), leftovers);
}

// ---------------------------------------------------------------------------
// Saving as an ordinary user

// The user the probe runs as: this process when it is not root; as root, the
// system's unprivileged "nobody" (none when there is no such user or setpriv).
struct ProbeUser {
    uid_t uid;
    gid_t gid;
    std::string runAs;  // the command prefix that runs a program as the user
};

std::optional<ProbeUser> OrdinaryUser() {
    if (::geteuid() != 0)
        return ProbeUser{::geteuid(), ::getegid(), ""};
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr || entry->pw_uid == 0 ||
        std::system("command -v setpriv >/dev/null 2>&1") != 0)
        return std::nullopt;
    return ProbeUser{entry->pw_uid, entry->pw_gid,
                     "setpriv --reuid=" + std::to_string(entry->pw_uid) +
                         " --regid=" + std::to_string(entry->pw_gid) + " --clear-groups -- "};
}

// Runs the save probe on `path` as `user`: its exit status and its output.
std::pair<int, std::string> SaveAs(const ProbeUser& user, const std::string& path) {
    const std::string command = user.runAs + OSTREL_SAVE_PROBE + " '" + path + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {-1, "popen failed"};
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(SaveAsOrdinaryUser, ASaveNeitherReplacesWhatTheUserMayNotWriteNorChangesItsOwner) {
    const std::optional<ProbeUser> user = OrdinaryUser();
    if (!user) {
        GTEST_SKIP() << "no ordinary user to save as (no user nobody, or no setpriv)";
    }
    const bool root = ::geteuid() == 0;
    struct Row {
        const char* what;
        bool usersFolder;  // the folder belongs to the user (0755), else to root (0755)
        bool usersFile;    // the file belongs to the user, else to root
        mode_t fileMode;
        bool needsRoot;  // the row needs a file or folder of another user
        bool saved;      // else refused with 70 naming the file
    };
    const Row rows[] = {
        {"one's own read-only file is refused", true, true, 0444, false, false},
        {"another user's file one may not write is refused", true, false, 0644, true, false},
        {"another user's file one may write keeps its owner", true, false, 0666, true, true},
        {"one's own file in a folder one may not write is rewritten", false, true, 0644, true,
         true},
    };
    TempDir scratch;
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsRoot && !root)
            continue;
        const std::string folder = scratch.File("folder" + std::to_string(++n));
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const std::string path = folder + "/" + kSettingsFileName;
        const std::string old = "old contents\r\n";
        WriteBytes(path, old);
        ASSERT_EQ(::chmod(path.c_str(), row.fileMode), 0);
        if (root) {
            if (row.usersFolder) {
                ASSERT_EQ(::chown(folder.c_str(), user->uid, user->gid), 0);
            }
            if (row.usersFile) {
                ASSERT_EQ(::chown(path.c_str(), user->uid, user->gid), 0);
            }
        }
        const struct stat before = StatOf(path);

        const auto [status, output] = SaveAs(*user, path);

        const struct stat after = StatOf(path);
        EXPECT_EQ(after.st_uid, before.st_uid) << "the owner changed";
        EXPECT_EQ(after.st_gid, before.st_gid) << "the group changed";
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (row.saved) {
            EXPECT_EQ(status, 0) << output;
            EXPECT_EQ(ReadBytes(path), testing::kSampleBytes);  // the probe saves the sample
        } else {
            EXPECT_EQ(status, 10) << output;
            EXPECT_THAT(output, StartsWith("70\t"));
            EXPECT_THAT(output, HasSubstr("you may not write " + path));
            EXPECT_EQ(ReadBytes(path), old);
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, std::set<std::string>{kSettingsFileName}) << "a temporary file was left";
    }
}

}  // namespace
}  // namespace ostrel::testing
