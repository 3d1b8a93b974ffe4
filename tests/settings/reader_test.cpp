#include "settings/settings_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "base/file_descriptor.h"
#include "tests/support/config_file.h"
#include "tests/support/error_from.h"
#include "tests/support/row_name.h"
#include "tests/support/sample_record.h"
#include "tests/support/temp_dir.h"

namespace ostrel::testing {
namespace {

using testing::ErrorFrom;
using ::testing::HasSubstr;
using testing::kSampleBytes;
using testing::TempDir;

// ---------------------------------------------------------------------------
// Number lines

enum class Field { Int16, Int32 };

struct NumberCase {
    const char* what;
    std::string line;
    Field field;
    std::optional<std::int64_t> expected;  // nullopt: error 6 "Overflow"
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.what;
}

constexpr std::nullopt_t kOverflow = std::nullopt;

class NumberLine : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberLine, ReadsAsTheFieldValueOrOverflows) {
    const NumberCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    testing::WriteBytes(path, c.line + "\r\n");
    SettingsReader reader(path);
    const auto read = [&]() -> std::int64_t {
        return c.field == Field::Int16 ? reader.ReadInt16() : reader.ReadInt32();
    };
    if (c.expected) {
        EXPECT_EQ(read(), *c.expected);
    } else {
        const auto error = ErrorFrom(read);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->number(), 6);
        EXPECT_EQ(error->description(), "Overflow");
        EXPECT_THAT(error->detail(), HasSubstr(path));
        EXPECT_THAT(error->detail(), HasSubstr("line 1"));
        // The line is quoted, a long one by its first 60 characters.
        EXPECT_THAT(error->detail(),
                    HasSubstr(c.line.size() <= kQuotedCharacters
                                  ? "\"" + c.line + "\""
                                  : "\"" + c.line.substr(0, kQuotedCharacters) + "\u2026\""));
    }
}

TEST(SettingsReader, ALongLineIsQuotedByItsFirstSixtyCharactersOnly) {
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    testing::WriteBytes(path, std::string(1'000'000, '9') + "\r\n");
    SettingsReader reader(path);
    const auto error = ErrorFrom([&] { reader.ReadInt16(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), 6);
    EXPECT_THAT(error->detail(), HasSubstr("\"" + std::string(60, '9') + "\u2026\""));
    EXPECT_LT(error->detail().size(), 200u);
}

const NumberCase kNumberCases[] = {
    {"hex prefix &H reads the port address", "&H378", Field::Int32, 888},
    {"0x prefix stops at the x", "0x378", Field::Int32, 0},
    {"blanks around a digit are ignored", " 5 ", Field::Int16, 5},
    {"letters after the digits end the number", "5abc", Field::Int16, 5},
    {"letters alone read as 0", "abc", Field::Int16, 0},
    {"empty line reads as 0", "", Field::Int16, 0},
    {"two and a half rounds to even 2", "2.5", Field::Int16, 2},
    {"three and a half rounds to even 4", "3.5", Field::Int16, 4},
    {"minus two and a half rounds to even -2", "-2.5", Field::Int16, -2},
    {"a half rounds to 0", ".5", Field::Int16, 0},
    {"more than a half rounds up", "2.51", Field::Int16, 3},
    {"less than a half rounds down", "-2.49", Field::Int16, -2},
    {"exponent", "1e3", Field::Int16, 1000},
    {"D exponent", "1D2", Field::Int16, 100},
    {"negative exponent", "25e-1", Field::Int16, 2},
    {"exponent letter without digits ends the number", "7e", Field::Int16, 7},
    {"exponent sign without digits ends the number", "7E+x", Field::Int16, 7},
    {"blank inside the digits is ignored", "1 2", Field::Int16, 12},
    {"tab and LF inside the digits are ignored", "\t1\n2\t", Field::Int16, 12},
    {"blank between sign and digits is ignored", "- 5", Field::Int16, -5},
    {"octal prefix", "&O17", Field::Int16, 15},
    {"lower-case hex prefix and digits", "&hff", Field::Int16, 255},
    {"octal stops at a non-octal digit", "&o78", Field::Int16, 7},
    {"ampersand without radix letter reads as 0", "&12", Field::Int16, 0},
    {"plus sign", "+7", Field::Int16, 7},
    {"second sign ends the number", "+-7", Field::Int16, 0},
    {"sign after the digits ends the number", "5-3", Field::Int16, 5},
    {"smallest 16-bit value", "-32768", Field::Int16, -32768},
    {"largest 16-bit value", "32767", Field::Int16, 32767},
    {"one past the largest 16-bit value", "32768", Field::Int16, kOverflow},
    {"one below the smallest 16-bit value", "-32769", Field::Int16, kOverflow},
    {"rounding up past the 16-bit range", "32767.5", Field::Int16, kOverflow},
    {"rounding to even stays in the 16-bit range", "-32768.5", Field::Int16, -32768},
    {"huge exponent", "1e400", Field::Int16, kOverflow},
    {"huge negative value", "-1e400", Field::Int16, kOverflow},
    {"tiny value reads as 0", "1e-400", Field::Int16, 0},
    {"400 digits without exponent overflow", "1" + std::string(400, '0'), Field::Int32, kOverflow},
    {"400 zeros after the point read as 0", "0." + std::string(400, '0') + "1", Field::Int16, 0},
    {"minus a half rounds to 0", "-.5", Field::Int16, 0},
    {"hex values are unsigned: &HFFFF overflows 16 bits", "&HFFFF", Field::Int16, kOverflow},
    {"&H7FFF fits 16 bits", "&H7FFF", Field::Int16, 32767},
    {"port line 888", "888", Field::Int32, 888},
    {"port line 632", "632", Field::Int32, 632},
    {"&HFFFF fits the 32-bit port line", "&HFFFF", Field::Int32, 65535},
    {"largest 32-bit value", "2147483647", Field::Int32, 2147483647},
    {"smallest 32-bit value", "-2147483648", Field::Int32, -2147483648LL},
    {"one past the largest 32-bit value", "2147483648", Field::Int32, kOverflow},
    {"very long hex overflows the port line", "&HFFFFFFFFFFFFFFFFFFFF", Field::Int32, kOverflow},
};

INSTANTIATE_TEST_SUITE_P(Table, NumberLine, ::testing::ValuesIn(kNumberCases));

TEST(ParseNumber, GivesTheValueBeforeRoundingAndInfinityForHugeExponents) {
    EXPECT_EQ(ParseNumber(" 2.5 "), 2.5);
    EXPECT_EQ(ParseNumber("-1.25e2x"), -125.0);
    EXPECT_EQ(ParseNumber("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(ParseNumber("-1e400"), -std::numeric_limits<double>::infinity());
    bool ok = true;
    RoundHalfEven(ParseNumber("1e400"), ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(RoundHalfEven(-7.5, ok), -8);
    EXPECT_TRUE(ok);
}

TEST(ParseNumber, ReadsWholeNumbersAsTheNearestDouble) {
    // Up to 15 digits a whole number is exact; from 16 on it is rounded to
    // the nearest double, ties to even, as any other decimal.
    EXPECT_EQ(ParseNumber("999999999999999"), 999999999999999.0);
    EXPECT_EQ(ParseNumber("-000000000000012"), -12.0);
    EXPECT_EQ(ParseNumber("9007199254740993"), 9007199254740992.0);
    EXPECT_EQ(ParseNumber("9007199254740995"), 9007199254740996.0);
    EXPECT_EQ(ParseNumber("12345678901234567890"), 12345678901234567890.0);
    EXPECT_EQ(ParseNumber("12."), 12.0);
    EXPECT_TRUE(std::signbit(ParseNumber("-0")));
    bool ok = false;
    EXPECT_EQ(RoundHalfEven(-9223372036854775808.0, ok), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(ok);
    EXPECT_EQ(RoundHalfEven(4503599627370497.0, ok), 4503599627370497);
    EXPECT_TRUE(ok);
    RoundHalfEven(9223372036854775808.0, ok);
    EXPECT_FALSE(ok);
}

// ---------------------------------------------------------------------------
// Line structure

TEST(SettingsReader, EndsLinesAtCrOrCrLfButNotAtLoneLf) {
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    testing::WriteBytes(path, "crlf\r\ncr only\rwith\nlf inside\r\n\r\nlast without end");
    SettingsReader reader(path);
    EXPECT_EQ(reader.ReadText(), "crlf");
    EXPECT_EQ(reader.ReadText(), "cr only");
    EXPECT_EQ(reader.ReadText(), "with\nlf inside");
    EXPECT_EQ(reader.ReadText(), "");
    EXPECT_EQ(reader.ReadText(), "last without end");
    EXPECT_EQ(reader.lineNumber(), 5);
    const auto error = ErrorFrom([&] { reader.ReadText(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), 62);
}

TEST(SettingsReader, CountsLinesTheWayTheFileEnds) {
    struct Case {
        const char* what;
        std::string bytes;
        int lines;
    };
    const Case cases[] = {
        {"empty file has no line", "", 0},
        {"last line without CR LF still counts", "a\r\nb", 2},
        {"CR LF at the end does not start another line", "a\r\n", 1},
        {"two CRs make an empty second line", "a\r\r", 2},
        {"a lone CR is one empty line", "\r", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.File("ostrel.cfg");
        testing::WriteBytes(path, c.bytes);
        SettingsReader reader(path);
        for (int i = 0; i < c.lines; ++i)
            reader.ReadText();
        const auto error = ErrorFrom([&] { reader.ReadText(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->number(), 62);
        EXPECT_THAT(error->detail(), HasSubstr("line " + std::to_string(c.lines + 1)));
    }
}

TEST(SettingsReader, LfOnlyFileIsOneLineAndRunsPastTheEnd) {
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    std::string lfOnly = kSampleBytes;
    std::erase(lfOnly, '\r');
    testing::WriteBytes(path, lfOnly);
    // The first line swallows the whole file; its number is the digits before
    // the first letter.
    SettingsReader reader(path);
    EXPECT_EQ(reader.ReadInt32(), 888);
    const auto error = ErrorFrom([&] { reader.ReadText(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), 62);
    EXPECT_EQ(error->description(), "Input past end of file");
    EXPECT_THAT(error->detail(), HasSubstr("\"" + path + "\", line 2: the file ends before"));
    EXPECT_THAT(error->detail(), HasSubstr("LF"));
    // Why, and how to mend it.
    EXPECT_THAT(error->detail(), HasSubstr("reads as a single line"));
    EXPECT_THAT(error->detail(), HasSubstr("must end in CR LF"));
    EXPECT_THAT(error->detail(), HasSubstr("`sed -i 's/$/\\r/' " + path + "`"));
    EXPECT_THAT(error->detail(), HasSubstr("`unix2dos " + path + "`"));
}

// Whatever stands where the settings file should be, the reader neither
// blocks nor reads more than a settings file could hold.
TEST(SettingsReader, RefusesAnythingButASmallRegularFile) {
    struct Row {
        const char* what;
        std::function<void(const std::string& path)> make;
        int number;
        const char* says;
    };
    const Row rows[] = {
        {"a named pipe would block the open",
         [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, 75,
         "a named pipe (FIFO), not a regular file"},
        {"a link to /dev/zero would never end",
         [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }, 75,
         "a character device, not a regular file"},
        {"a file of more than 1 MiB",
         [](const std::string& path) {
             testing::WriteBytes(path, std::string(kSettingsFileLimit + 1, ' '));
         },
         75, "is larger than 1048576 bytes"},
        {"a link to a missing file",
         [](const std::string& path) { ASSERT_EQ(::symlink("gone.cfg", path.c_str()), 0); }, 53,
         "is a symbolic link to \"gone.cfg\", which does not exist"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string path = dir.File("ostrel.cfg");
        row.make(path);
        const auto error = ErrorFrom([&] { SettingsReader reader(path); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->number(), row.number);
        EXPECT_THAT(error->detail(), HasSubstr("\"" + path + "\""));
        EXPECT_THAT(error->detail(), HasSubstr(row.says));
    }
    // Exactly the limit is still read.
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    testing::WriteBytes(path, std::string(kSettingsFileLimit, ' '));
    EXPECT_EQ(SettingsReader(path).ReadText(), std::string(kSettingsFileLimit, ' '));
}

// A device may act on being opened, so what is refused is never opened: the
// kernel reports every open of the pipe to an inotify watch on it.
TEST(SettingsReader, NeverOpensWhatItRefuses) {
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "a link to a named pipe" : "a named pipe");
        TempDir dir;
        const std::string fifo = dir.File("pipe");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const std::string path = throughLink ? dir.File("ostrel.cfg") : fifo;
        if (throughLink) {
            ASSERT_EQ(::symlink(fifo.c_str(), path.c_str()), 0);
        }
        const FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        ASSERT_TRUE(watch.valid());
        ASSERT_GE(::inotify_add_watch(watch.get(), fifo.c_str(), IN_OPEN), 0);

        const auto error = ErrorFrom([&] { SettingsReader reader(path); });

        ASSERT_TRUE(error);
        EXPECT_EQ(error->number(), 75);
        char events[4096];
        EXPECT_EQ(::read(watch.get(), events, sizeof events), -1) << "the pipe was opened";
        EXPECT_EQ(errno, EAGAIN);
    }
}

TEST(SettingsReader, FileOfTwentyNineLinesFailsAtLineThirty) {
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    const std::string withoutLastLine = kSampleBytes.substr(0, kSampleBytes.size() - 7);
    ASSERT_EQ(withoutLastLine.substr(withoutLastLine.size() - 5), " 7 \r\n");
    testing::WriteBytes(path, withoutLastLine);
    const auto error = ErrorFrom([&] { ReadSettings(path); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), 62);
    EXPECT_THAT(error->detail(), HasSubstr("\"" + path + "\", line 30"));
}

TEST(SettingsReader, MissingFileIsFileNotFoundNamingTheCurrentDirectory) {
    TempDir dir;
    const std::string oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const auto error = ErrorFrom([] { SettingsReader reader(kSettingsFileName); });
    std::filesystem::current_path(oldCwd);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), 53);
    EXPECT_EQ(error->description(), "File not found");
    EXPECT_THAT(error->detail(), HasSubstr("\"ostrel.cfg\""));
    EXPECT_THAT(error->detail(), HasSubstr(dir.path().string()));
    EXPECT_THAT(error->what(), HasSubstr("File not found: "));
}

TEST(SettingsReader, DirectoryInPlaceOfTheFileIsAnAccessError) {
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    std::filesystem::create_directory(path);
    const auto error = ErrorFrom([&] { SettingsReader reader(path); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), 75);
    EXPECT_THAT(error->detail(), HasSubstr(path));
    EXPECT_THAT(error->detail(), HasSubstr("directory"));
}

TEST(SettingsReader, UnreadableFileIsPermissionDenied) {
    if (testing::RunningAsRoot()) {
        GTEST_SKIP() << "root reads a file whatever its permission bits say";
    }
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    testing::WriteBytes(path, kSampleBytes);
    std::filesystem::permissions(path, std::filesystem::perms::none);
    const auto error = ErrorFrom([&] { SettingsReader reader(path); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), 70);
    EXPECT_THAT(error->detail(), HasSubstr(path));
}

TEST(SettingsReader, ReadsTheWholeFileWhenOpened) {
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    testing::WriteBytes(path, kSampleBytes);
    SettingsReader reader(path);
    // Whatever happens to the file afterwards, the lines are the ones it held
    // when the reader was made.
    testing::WriteBytes(path, "632\r\n");
    EXPECT_EQ(reader.lineNumber(), 0);
    EXPECT_EQ(reader.ReadInt32(), 888);
    EXPECT_EQ(reader.ReadText(), "none");
    EXPECT_EQ(reader.lineNumber(), 2);
    EXPECT_EQ(reader.Where(), "\"" + path + "\", line 2");
}

TEST(SettingsReader, DecodesTextFromTheWesternCodePage) {
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    testing::WriteBytes(path,
                        "L\xFC"
                        "fter\r\n\x80 5\r\n");
    SettingsReader reader(path);
    EXPECT_EQ(reader.ReadText(), "L\u00FCfter");
    EXPECT_EQ(reader.ReadText(), "\u20AC 5");
}

TEST(ReadSettings, ReadsTheRecordInFileOrder) {
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    testing::WriteBytes(path, kSampleBytes);
    EXPECT_EQ(ReadSettings(path), testing::SampleRecord());
}

TEST(ReadSettings, KeepsOutOfListValuesAndLongCaptionsAsRead) {
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    std::string bytes = kSampleBytes;
    bytes.replace(bytes.find(" 2 \r\n"), 5, " 9 \r\n");              // display style
    bytes.replace(bytes.find(" 1 \r\nPump"), 9, "-1 \r\nPumpe 12");  // bit 0
    testing::WriteBytes(path, "632" + bytes.substr(3));
    const SettingsRecord record = ReadSettings(path);
    EXPECT_EQ(record.portAddress, 632);
    EXPECT_EQ(static_cast<int>(record.displayStyle), 9);
    EXPECT_EQ(static_cast<int>(record.bitMode[0]), -1);
    EXPECT_EQ(record.captions[0], "Pumpe 12");
}

TEST(ReadSettings, KeepsTheFirstCharactersOfAHugeCaption) {
    // A caption line as long as the file allows keeps its first
    // kCaptionKeptCharacters characters (here ending in a two-byte UTF-8
    // character); the lines after it still read.
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    std::string bytes = kSampleBytes;
    const std::string kept = std::string(kCaptionKeptCharacters - 1, 'x') + "\xFC";
    const std::string huge = kept + std::string(kSettingsFileLimit - 1024, 'y');
    bytes.replace(bytes.find("Pump"), 4, huge);
    testing::WriteBytes(path, bytes);
    const SettingsRecord record = ReadSettings(path);
    EXPECT_EQ(record.captions[0], std::string(kCaptionKeptCharacters - 1, 'x') + "\u00FC");
    SettingsRecord expected = testing::SampleRecord();
    expected.captions[0] = record.captions[0];
    EXPECT_EQ(record, expected);
}

// The setup window's reading: a stored style or mode its list cannot show is
// 380 naming the line, as soon as that line is read; -1 (no selection) and
// every item of the lists are read as they are.
struct SetUpReadCase {
    const char* what;
    std::function<void(ConfigFile&)> change;
    int number;  // 0: read without an error
    const char* detail;
};

void PrintTo(const SetUpReadCase& c, std::ostream* os) {
    *os << c.what;
}

class SetUpRead : public ::testing::TestWithParam<SetUpReadCase> {};

TEST_P(SetUpRead, RefusesAnIndexItsListCannotShow) {
    const SetUpReadCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("ostrel.cfg");
    ConfigFile file;
    file.Modes({1, 2, 3, 4, 5, 6, 7, 0}).Style(3);
    c.change(file);
    file.WriteTo(path);
    if (c.number == 0) {
        EXPECT_EQ(ReadSettingsForSetUp(path), ReadSettings(path));
        return;
    }
    const auto error = ErrorFrom([&] { ReadSettingsForSetUp(path); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), c.number);
    EXPECT_THAT(error->detail(), HasSubstr("\"" + path + "\", " + c.detail));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetUpRead,
    ::testing::Values(SetUpReadCase{"every item of each list", [](ConfigFile&) {}, 0, ""},
                      SetUpReadCase{"no selection in either list",
                                    [](ConfigFile& f) { f.Style(-1).Mode(0, -1); }, 0, ""},
                      SetUpReadCase{"style past the list", [](ConfigFile& f) { f.Style(4); }, 380,
                                    "line 14: display style 4 is not in its list (-1 to 3)"},
                      SetUpReadCase{"style below no selection", [](ConfigFile& f) { f.Style(-2); },
                                    380, "line 14: display style -2 is not in its list (-1 to 3)"},
                      SetUpReadCase{"first bit's mode past the list",
                                    [](ConfigFile& f) { f.Mode(0, 8); }, 380,
                                    "line 15: mode 8 of bit 0 is not in its list (-1 to 7)"},
                      SetUpReadCase{"last bit's mode below no selection",
                                    [](ConfigFile& f) { f.Mode(7, -2); }, 380,
                                    "line 29: mode -2 of bit 7 is not in its list (-1 to 7)"}),
    ByRowName());

}  // namespace
}  // namespace ostrel::testing
