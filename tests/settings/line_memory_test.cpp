// The remembered lines: the file's text both ways, the damaged files that
// mean "nothing remembered", and the atomic replacement.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/runtime_error.h"
#include "settings/line_memory.h"
#include "tests/support/error_from.h"
#include "tests/support/temp_dir.h"

namespace ostrel::testing {
namespace {

LineMemory Sample() {
    LineMemory memory;
    memory.levels = 0x89;
    memory.onSince[3] = 1767590400123;
    return memory;
}

TEST(LineMemory, TextBothWays) {
    const std::string text = LineMemoryText(Sample());
    EXPECT_EQ(text,
              "# The levels ostrel last left its lines at; rewritten as they change.\n"
              "line.0 = on\nline.3 = on\nline.3.on_since = 1767590400123\nline.7 = on\n");
    std::string why;
    EXPECT_EQ(ParseLineMemory(text, why), Sample());
    EXPECT_EQ(ParseLineMemory("", why), LineMemory{});
}

struct DamageCase {
    const char* what;
    const char* text;
    const char* why;
};

const DamageCase kDamaged[] = {
    {"cut in the middle of a line", "line.0 = on\nline.3",
     "\"state\" line 2: expected \"key = value\", found \"line.3\""},
    {"a line past 7", "line.8 = on", "\"state\" line 1: unknown key"},
    {"a level other than on", "line.1 = off", "\"state\" line 1: a level other than on"},
    {"a time that is no number", "line.1 = on\nline.1.on_since = soon",
     "\"state\" line 2: a time that is none"},
    {"a negative time", "line.1 = on\nline.1.on_since = -4",
     "\"state\" line 2: a time that is none"},
    {"a time for a line that is off", "line.1.on_since = 5", "a time for line 1, which is off"},
    {"a line twice", "line.1 = on\nline.1 = on", "\"state\" line 2: line.1 is given a second time"},
    {"bytes of another file",
     "\x7f"
     "ELF\x02\x01",
     "\"state\" line 1: expected \"key = value\", found \"\x7f"
     "ELF\x02\x01\""},
};

TEST(LineMemory, ADamagedTextIsNothingRemembered) {
    for (const DamageCase& row : kDamaged) {
        SCOPED_TRACE(row.what);
        std::string why;
        EXPECT_EQ(ParseLineMemory(row.text, why), std::nullopt);
        EXPECT_EQ(why, row.why);
    }
}

TEST(LineMemory, WrittenAtomicallyAndReadBack) {
    TempDir dir;
    const std::string path = LineMemoryPath(dir.File("state"), "simulated888");
    EXPECT_EQ(path, dir.File("state") + "/ostrel/simulated888.state");
    std::string why = "x";
    EXPECT_EQ(ReadLineMemory(path, why), std::nullopt);
    EXPECT_EQ(why, "");  // missing: nothing to say beyond "nothing remembered"
    WriteLineMemory(path, Sample());
    EXPECT_EQ(ReadLineMemory(path, why), Sample());
    LineMemory next;
    next.levels = 0x02;
    WriteLineMemory(path, next);
    EXPECT_EQ(ReadLineMemory(path, why), next);
    // The folder holds the file and no temporary beside it.
    std::set<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"simulated888.state"});
    WriteBytes(path, "line.1 = maybe\n");
    EXPECT_EQ(ReadLineMemory(path, why), std::nullopt);
    EXPECT_EQ(why, "\"" + path + "\" is damaged (\"state\" line 1: a level other than on)");
}

TEST(LineMemory, AFailedWriteNamesTheFileAndLeavesNothingBehind) {
    TempDir dir;
    WriteBytes(dir.File("ostrel"), "a file where the folder should be");
    const auto error = ErrorFrom([&] { WriteLineMemory(dir.File("ostrel/p.state"), Sample()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::PathNotFound);
    EXPECT_THAT(error->detail(), ::testing::HasSubstr(dir.File("ostrel")));
    EXPECT_EQ(dir.Listing(), std::set<std::string>{"ostrel"});
}

TEST(LineMemoryWriter, WritesTheNewestItWasGiven) {
    TempDir dir;
    const std::string path = dir.File("ostrel/p.state");
    std::vector<std::string> failures;
    {
        LineMemoryWriter writer([&](const std::string& error) { failures.push_back(error); });
        for (int levels = 1; levels <= 40; ++levels) {
            LineMemory memory;
            memory.levels = static_cast<std::uint8_t>(levels);
            writer.Post(path, memory);
        }
        writer.Flush();
        std::string why;
        const auto read = ReadLineMemory(path, why);
        ASSERT_TRUE(read) << why;
        EXPECT_EQ(read->levels, 40);
        LineMemory last;
        last.levels = 0x80;
        writer.Post(path, last);
    }  // the writer's end writes what is still waiting
    std::string why;
    EXPECT_EQ(ReadLineMemory(path, why)->levels, 0x80);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(dir.Listing(), std::set<std::string>{"ostrel"});
}

TEST(LineMemoryWriter, TellsAFailedWriteAndGoesOn) {
    TempDir dir;
    WriteBytes(dir.File("ostrel"), "a file where the folder should be");
    std::vector<std::string> failures;
    LineMemoryWriter writer([&](const std::string& error) { failures.push_back(error); });
    writer.Post(dir.File("ostrel/p.state"), Sample());
    writer.Flush();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures[0], ::testing::StartsWith("Run-time error '76': Path not found: "));
    writer.Post(dir.File("p.state"), Sample());
    writer.Flush();
    EXPECT_EQ(failures.size(), 1u);
    std::string why;
    EXPECT_EQ(ReadLineMemory(dir.File("p.state"), why), Sample());
}

TEST(LineMemory, NoPathWithoutAStateFolderOrInstance) {
    EXPECT_EQ(LineMemoryPath("", "parport0"), "");
    EXPECT_EQ(LineMemoryPath("/s", ""), "");
}

}  // namespace
}  // namespace ostrel::testing
