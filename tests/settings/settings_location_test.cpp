// Where the settings and the help file are found: the lookup order as a table,
// the copy of the sample, the error that names every place looked in, and the
// directories the environment gives.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/runtime_error.h"
#include "settings/settings_location.h"
#include "tests/support/error_from.h"
#include "tests/support/row_name.h"
#include "tests/support/temp_dir.h"

namespace ostrel::testing {
namespace {

using testing::ErrorFrom;
using ::testing::HasSubstr;
using testing::PermissionsOf;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

namespace fs = std::filesystem;

// A scratch world: a working directory, a configuration home and two data
// directories, each holding what a row asks for.
struct World {
    TempDir root;
    std::string work = root.File("work");
    std::string config = root.File("config");
    std::vector<std::string> data{root.File("data1"), root.File("data2")};

    World() {
        fs::create_directories(work);
        for (const std::string& d : data)
            fs::create_directories(d);
    }
    std::string Local() const { return work + "/ostrel.cfg"; }
    std::string User() const { return config + "/ostrel/ostrel.cfg"; }
    std::string Sample(std::size_t i) const { return data[i] + "/ostrel/ostrel.cfg"; }
    void PutSample(std::size_t i, const std::string& bytes) const {
        fs::create_directories(data[i] + "/ostrel");
        WriteBytes(Sample(i), bytes);
    }
    void PutUser(const std::string& bytes) const {
        fs::create_directories(config + "/ostrel");
        WriteBytes(User(), bytes);
    }
    SettingsSearch Search(std::string given = {}, bool withConfigHome = true) const {
        return {std::move(given), work, withConfigHome ? config : std::string(), data, {}};
    }
};

enum class Found { Given, Local, User, Error };

struct LookupRow {
    const char* name;
    bool given;       // --settings names a file (which does not exist)
    bool local;       // ostrel.cfg in the working directory
    bool user;        // the configuration folder's file
    bool sample1;     // a sample in the first data directory
    bool sample2;     // a sample in the second data directory
    bool configHome;  // a configuration home is known
    Found found;      // which file the program reads
    int seededFrom;   // the data directory the sample came from, or -1
};

void PrintTo(const LookupRow& row, std::ostream* os) {
    *os << row.name;
}

class LookupOrder : public ::testing::TestWithParam<LookupRow> {};

TEST_P(LookupOrder, FindsTheRightFileAndCopiesOnlyASample) {
    const LookupRow& row = GetParam();
    World w;
    if (row.local)
        WriteBytes(w.Local(), "local");
    if (row.user)
        w.PutUser("user");
    if (row.sample1)
        w.PutSample(0, "sample one");
    if (row.sample2)
        w.PutSample(1, "sample two");
    const std::string given = w.root.File("elsewhere/mine.cfg");
    const SettingsSearch search = w.Search(row.given ? given : "", row.configHome);

    if (row.found == Found::Error) {
        const auto error = ErrorFrom([&] { LocateSettings(search); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->number(), 53);
        EXPECT_FALSE(fs::exists(w.config)) << "nothing may be created without a sample";
        return;
    }
    const SettingsLocation location = LocateSettings(search);
    const std::map<Found, std::string> paths{
        {Found::Given, given}, {Found::Local, w.Local()}, {Found::User, w.User()}};
    EXPECT_EQ(location.path, paths.at(row.found));
    if (row.seededFrom < 0) {
        EXPECT_EQ(location.seededFrom, "");
        EXPECT_EQ(fs::exists(w.User()), row.user) << "the sample was copied when it must not be";
        if (row.user) {
            EXPECT_EQ(ReadBytes(w.User()), "user");
        }
    } else {
        const auto from = static_cast<std::size_t>(row.seededFrom);
        EXPECT_EQ(location.seededFrom, w.Sample(from));
        EXPECT_EQ(ReadBytes(w.User()), ReadBytes(w.Sample(from)));
    }
    EXPECT_FALSE(fs::exists(given)) << "a given file is never created";
}

INSTANTIATE_TEST_SUITE_P(
    Table, LookupOrder,
    ::testing::Values(
        //        name                          given  local  user   smp1   smp2   home
        LookupRow{"given_file_wins_over_all", true, true, true, true, true, true, Found::Given, -1},
        LookupRow{"given_file_is_used_even_when_missing", true, false, false, false, false, false,
                  Found::Given, -1},
        LookupRow{"current_directory_wins_over_user", false, true, true, true, false, true,
                  Found::Local, -1},
        LookupRow{"current_directory_is_never_seeded_around", false, true, false, true, true, true,
                  Found::Local, -1},
        LookupRow{"user_file_when_none_here", false, false, true, true, true, true, Found::User,
                  -1},
        LookupRow{"sample_copied_from_the_first_data_directory", false, false, false, true, true,
                  true, Found::User, 0},
        LookupRow{"sample_copied_from_a_later_data_directory", false, false, false, false, true,
                  true, Found::User, 1},
        LookupRow{"no_settings_and_no_sample_is_53", false, false, false, false, false, true,
                  Found::Error, -1},
        LookupRow{"no_configuration_home_copies_nothing", false, false, false, true, false, false,
                  Found::Error, -1}),
    testing::ByRowName());

TEST(LocateSettings, TheErrorNamesEveryPlaceItLookedIn) {
    World w;
    const auto error = ErrorFrom([&] { LocateSettings(w.Search()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), 53);
    EXPECT_THAT(error->detail(), HasSubstr("\"" + w.work + "\""));
    EXPECT_THAT(error->detail(), HasSubstr("\"" + w.User() + "\""));
    EXPECT_THAT(error->detail(), HasSubstr("\"" + w.Sample(0) + "\""));
    EXPECT_THAT(error->detail(), HasSubstr("\"" + w.Sample(1) + "\""));
    EXPECT_THAT(error->detail(), HasSubstr("--settings"));
}

TEST(LocateSettings, TheCopyIsPrivateFolderReadableFileAndLeavesNothingElse) {
    World w;
    w.PutSample(1, "sample bytes\r\n");
    const SettingsLocation location = LocateSettings(w.Search());
    ASSERT_EQ(location.path, w.User());
    EXPECT_EQ(PermissionsOf(w.config), 0700u);
    EXPECT_EQ(PermissionsOf(w.config + "/ostrel"), 0700u);
    EXPECT_EQ(PermissionsOf(w.User()), 0644u);
    EXPECT_EQ(ReadBytes(w.User()), "sample bytes\r\n");
    EXPECT_EQ(fs::directory_iterator(w.config + "/ostrel")->path().filename(), "ostrel.cfg");
    EXPECT_EQ(std::distance(fs::directory_iterator(w.config + "/ostrel"), {}), 1);

    // The second start finds the copy and copies nothing again.
    WriteBytes(w.Sample(1), "a newer sample");
    const SettingsLocation again = LocateSettings(w.Search());
    EXPECT_EQ(again.path, w.User());
    EXPECT_EQ(again.seededFrom, "");
    EXPECT_EQ(ReadBytes(w.User()), "sample bytes\r\n");
}

TEST(LocateSettings, AFailedCopyNamesTheFileAndLeavesNoFileBehind) {
    World w;
    w.PutSample(0, "sample");
    fs::create_directories(w.config);
    WriteBytes(w.config + "/ostrel", "a file where the folder should be");
    const auto error = ErrorFrom([&] { LocateSettings(w.Search()); });
    ASSERT_TRUE(error);
    EXPECT_NE(error->number(), 53);
    EXPECT_THAT(error->detail(), HasSubstr(w.config + "/ostrel"));
    EXPECT_EQ(ReadBytes(w.config + "/ostrel"), "a file where the folder should be");
    EXPECT_EQ(std::distance(fs::directory_iterator(w.config), {}), 1);
}

TEST(LocateSettings, AFileHereIsNamedByItsBareNameWhateverItIs) {
    World w;
    const fs::path previous = fs::current_path();
    fs::current_path(w.work);
    // A dangling link is the user's file all the same: its reader reports it,
    // as it always has, instead of the lookup going elsewhere.
    fs::create_symlink(w.root.File("gone.cfg"), w.work + "/ostrel.cfg");
    w.PutSample(0, "sample");
    SettingsSearch search = w.Search();
    search.workingDirectory.clear();
    const SettingsLocation location = LocateSettings(search);
    fs::current_path(previous);
    EXPECT_EQ(location.path, "ostrel.cfg");
    EXPECT_FALSE(fs::exists(w.User()));
}

struct EnvironmentRow {
    const char* name;
    std::map<std::string, std::string> env;
    std::string configHome;
    std::vector<std::string> firstDataDirectories;
    std::string stateHome;
};

TEST(SettingsSearchFromEnvironment, FollowsTheBaseDirectoryRules) {
    const std::vector<EnvironmentRow> rows{
        {"defaults",
         {{"HOME", "/home/u"}},
         "/home/u/.config",
         {"/home/u/.local/share", "/usr/local/share", "/usr/share"},
         "/home/u/.local/state"},
        {"variables",
         {{"HOME", "/home/u"},
          {"XDG_CONFIG_HOME", "/cfg"},
          {"XDG_DATA_HOME", "/dh"},
          {"XDG_DATA_DIRS", "/a:/b/"},
          {"XDG_STATE_HOME", "/st"}},
         "/cfg",
         {"/dh", "/a", "/b"},
         "/st"},
        {"relative_values_are_ignored",
         {{"HOME", "/home/u"},
          {"XDG_CONFIG_HOME", "cfg"},
          {"XDG_DATA_HOME", "dh"},
          {"XDG_DATA_DIRS", "rel::/abs"},
          {"XDG_STATE_HOME", "st"}},
         "/home/u/.config",
         {"/home/u/.local/share", "/abs"},
         "/home/u/.local/state"},
        {"empty_data_dirs_mean_the_default",
         {{"HOME", "/h"}, {"XDG_DATA_DIRS", ""}},
         "/h/.config",
         {"/h/.local/share", "/usr/local/share", "/usr/share"},
         "/h/.local/state"},
        {"duplicates_once",
         {{"HOME", "/h"}, {"XDG_DATA_DIRS", "/h/.local/share:/x:/x"}},
         "/h/.config",
         {"/h/.local/share", "/x"},
         "/h/.local/state"},
    };
    for (const EnvironmentRow& row : rows) {
        SCOPED_TRACE(row.name);
        const SettingsSearch search = SettingsSearchFromEnvironment("given", [&](const char* n) {
            const auto it = row.env.find(n);
            return it == row.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(search.given, "given");
        EXPECT_EQ(search.workingDirectory, "");
        EXPECT_EQ(search.configHome, row.configHome);
        EXPECT_EQ(search.stateHome, row.stateHome);
        ASSERT_GE(search.dataDirectories.size(), row.firstDataDirectories.size());
        const std::vector<std::string> first(
            search.dataDirectories.begin(),
            search.dataDirectories.begin() +
                static_cast<std::ptrdiff_t>(row.firstDataDirectories.size()));
        EXPECT_EQ(first, row.firstDataDirectories);
        // The last one is the share folder of the running program's prefix.
        EXPECT_LE(search.dataDirectories.size(), row.firstDataDirectories.size() + 1);
    }
}

TEST(SettingsSearchFromEnvironment, EndsWithTheShareFolderBesideTheProgram) {
    const SettingsSearch search =
        SettingsSearchFromEnvironment("", [](const char*) -> const char* { return nullptr; });
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    ASSERT_FALSE(search.dataDirectories.empty());
    EXPECT_EQ(search.dataDirectories.back(), (exe.parent_path().parent_path() / "share").string());
}

TEST(HelpDirectories, BesideTheSettingsThenInTheDataDirectories) {
    EXPECT_EQ(
        HelpDirectories("/home/u/.config/ostrel/ostrel.cfg", {"/usr/local/share", "/usr/share"}),
        (std::vector<std::string>{"/home/u/.config/ostrel", "/usr/local/share/ostrel",
                                  "/usr/share/ostrel"}));
    EXPECT_EQ(HelpDirectories("ostrel.cfg", {"/usr/share"}),
              (std::vector<std::string>{"", "/usr/share/ostrel"}));
    EXPECT_EQ(HelpDirectories("conf/my.cfg", {}), (std::vector<std::string>{"conf"}));
    EXPECT_EQ(HelpDirectories("/ostrel.cfg", {}), (std::vector<std::string>{"/"}));
}

// The help file in the folders it is looked for in: the first folder that
// holds it, its exact name before another case of it, of several other cases
// the least, never a folder of that name.
struct HelpLookupCase {
    const char* what;
    std::vector<std::string> files;  // under the scratch root; a trailing '/' makes a folder
    const char* wanted;              // under the scratch root; "" when none is found
};

void PrintTo(const HelpLookupCase& c, std::ostream* os) {
    *os << c.what;
}

class HelpLookup : public ::testing::TestWithParam<HelpLookupCase> {};

TEST_P(HelpLookup, FindsTheFileInTheFirstFolderThatHoldsIt) {
    const HelpLookupCase& c = GetParam();
    TempDir root;
    fs::create_directories(root.File("a"));
    fs::create_directories(root.File("b"));
    for (const std::string& file : c.files) {
        if (file.back() == '/')
            fs::create_directories(root.File(file));
        else
            WriteBytes(root.File(file), "<html></html>");
    }
    const std::string found =
        FindHelpFile("OSTREL.HLP", {root.File("missing"), root.File("a"), root.File("b")});
    EXPECT_EQ(found, std::string(c.wanted).empty() ? "" : root.File(c.wanted));
}

INSTANTIATE_TEST_SUITE_P(
    Table, HelpLookup,
    ::testing::Values(
        HelpLookupCase{"the exact name", {"a/OSTREL.HLP"}, "a/OSTREL.HLP"},
        HelpLookupCase{"another case of it", {"a/ostrel.hlp"}, "a/ostrel.hlp"},
        HelpLookupCase{
            "the exact name before another case", {"a/ostrel.hlp", "a/OSTREL.HLP"}, "a/OSTREL.HLP"},
        HelpLookupCase{
            "of other cases the least", {"a/ostrel.HLP", "a/Ostrel.hlp"}, "a/Ostrel.hlp"},
        HelpLookupCase{
            "the first folder before the next", {"a/ostrel.hlp", "b/OSTREL.HLP"}, "a/ostrel.hlp"},
        HelpLookupCase{"a folder of that name is passed by",
                       {"a/ostrel.hlp/", "b/ostrel.hlp"},
                       "b/ostrel.hlp"},
        HelpLookupCase{"another name is no help file", {"a/ostrel.htm", "b/ostrel.hlp.bak"}, ""}),
    ByRowName());

TEST(AbsoluteDirectory, ARelativeFolderIsTakenFromTheCurrentDirectory) {
    TempDir dir;
    const fs::path oldCwd = fs::current_path();
    fs::current_path(dir.path());
    const std::string here = dir.path().string();
    EXPECT_EQ(AbsoluteDirectory(""), here);
    EXPECT_EQ(AbsoluteDirectory("."), here);
    EXPECT_EQ(AbsoluteDirectory("help"), here + "/help");
    EXPECT_EQ(AbsoluteDirectory("/usr/share/ostrel"), "/usr/share/ostrel");
    const std::string relative = FindHelpFile("ostrel.hlp", "");
    WriteBytes(dir.File("OSTREL.HLP"), "<html></html>");
    const std::string found = FindHelpFile("ostrel.hlp", "");
    fs::current_path(oldCwd);
    EXPECT_EQ(relative, "");
    EXPECT_EQ(found, here + "/OSTREL.HLP");
}

}  // namespace
}  // namespace ostrel::testing
