// The path helpers at the edges: the root, a name with no folder, a folder
// that ends in "/".

#include "base/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace ostrel::testing {
namespace {

TEST(Path, JoinsWithOneSlash) {
    EXPECT_EQ(Join("/home/u", "ostrel.cfg"), "/home/u/ostrel.cfg");
    EXPECT_EQ(Join("/home/u/", "ostrel.cfg"), "/home/u/ostrel.cfg");
    EXPECT_EQ(Join("/", "ostrel.cfg"), "/ostrel.cfg");
    EXPECT_EQ(Join("", "ostrel.cfg"), "ostrel.cfg");
    EXPECT_EQ(Join("conf", "a/b"), "conf/a/b");
}

TEST(Path, SplitsIntoFolderAndName) {
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
    };
    const Case cases[] = {
        {"/home/u/ostrel.cfg", "/home/u", "ostrel.cfg"},
        {"conf/my.cfg", "conf", "my.cfg"},
        {"ostrel.cfg", ".", "ostrel.cfg"},
        {"/ostrel.cfg", "/", "ostrel.cfg"},
        {"/home/u/", "/home/u", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DirectoryOf(c.path), c.directory);
        EXPECT_EQ(BaseNameOf(c.path), c.name);
    }
}

TEST(Path, NamesTheCurrentDirectoryUntilItIsRemoved) {
    const std::string old = CurrentDirectory().value();
    {
        testing::TempDir dir;
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        EXPECT_EQ(CurrentDirectory(), std::optional<std::string>(dir.path().string()));
        ASSERT_EQ(::rmdir(dir.path().c_str()), 0);
        EXPECT_EQ(CurrentDirectory(), std::nullopt);
        ASSERT_EQ(::chdir(old.c_str()), 0);
    }
    EXPECT_EQ(CurrentDirectory(), std::optional<std::string>(old));
}

}  // namespace
}  // namespace ostrel::testing
