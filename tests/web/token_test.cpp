// The pairing token: made when missing (private, URL-safe, 256 random bits),
// read back as it was, refused when others may read it or it is no token, and
// compared without a shortcut.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>

#include "base/runtime_error.h"
#include "tests/support/error_from.h"
#include "tests/support/temp_dir.h"
#include "web/web_token.h"

namespace ostrel::testing {

using namespace ostrel::web;

namespace {

using ::testing::HasSubstr;

TEST(WebToken, NewTokensAreUrlSafeLongAndDifferent) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string token = NewToken();
        EXPECT_EQ(token.size(), 43u);
        EXPECT_TRUE(IsToken(token)) << token;
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(WebToken, Base64UrlOfKnownBytes) {
    const struct {
        const char* bytes;
        const char* encoded;
    } cases[] = {
        {"", ""},           {"f", "Zg"},         {"fo", "Zm8"}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg"}, {"\xfb\xff", "-_8"},  // the two characters that differ from base64
    };
    for (const auto& row : cases)
        EXPECT_EQ(Base64Url(row.bytes), row.encoded) << row.bytes;
}

TEST(WebToken, IsTokenTakesOnlyLongUrlSafeText) {
    EXPECT_TRUE(IsToken(std::string(22, 'a')));
    EXPECT_TRUE(IsToken("AZaz09-_AZaz09-_AZaz09"));
    EXPECT_FALSE(IsToken(std::string(21, 'a')));  // fewer than 128 bits
    EXPECT_FALSE(IsToken(std::string(30, 'a') + "+"));
    EXPECT_FALSE(IsToken(std::string(30, 'a') + " "));
    EXPECT_FALSE(IsToken(""));
}

TEST(WebToken, AMissingFileIsMadePrivateInANewFolderAndReadBackTheSame) {
    const TempDir dir;
    const std::string path = dir.File("config/ostrel/web.token");
    const std::string made = LoadOrMakeToken(path);
    EXPECT_TRUE(IsToken(made));
    EXPECT_EQ(ReadBytes(path), made + "\n");
    EXPECT_EQ(PermissionsOf(path), 0600u);
    EXPECT_EQ(PermissionsOf(dir.File("config/ostrel")), 0700u);
    EXPECT_EQ(LoadOrMakeToken(path), made);
    EXPECT_EQ(dir.Listing(), std::set<std::string>{"config"});
}

TEST(WebToken, WriteTokenReplacesTheFileWhole) {
    const TempDir dir;
    const std::string path = dir.File("web.token");
    WriteToken(path, std::string(30, 'a'));
    WriteToken(path, std::string(25, 'b'));
    EXPECT_EQ(ReadBytes(path), std::string(25, 'b') + "\n");
    EXPECT_EQ(dir.Listing(), std::set<std::string>{"web.token"});
}

TEST(WebToken, AFileOthersMayUseIsError75WithItsMend) {
    const TempDir dir;
    const std::string path = dir.File("web.token");
    WriteBytes(path, std::string(30, 'a') + "\n");
    for (const mode_t mode : {0644, 0640, 0604, 0620}) {
        ::chmod(path.c_str(), mode);
        const auto error = ErrorFrom([&] { LoadOrMakeToken(path); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), ErrorCode::PathFileAccessError);
        EXPECT_THAT(error->detail(), HasSubstr("chmod 600 " + path));
    }
}

TEST(WebToken, AFirstLineThatIsNoTokenIsError380) {
    const TempDir dir;
    const std::string path = dir.File("web.token");
    for (const char* text : {"short\n", "has a blank in it somewhere\n", "\n"}) {
        WriteBytes(path, text);
        ::chmod(path.c_str(), 0600);
        const auto error = ErrorFrom([&] { LoadOrMakeToken(path); });
        ASSERT_TRUE(error) << text;
        EXPECT_EQ(error->code(), ErrorCode::InvalidPropertyValue) << text;
        EXPECT_THAT(error->detail(), HasSubstr("line 1")) << text;
    }
    WriteBytes(path, std::string(22, 'z') + "\r\nsecond line\n");
    EXPECT_EQ(LoadOrMakeToken(path), std::string(22, 'z'));
}

TEST(WebToken, ADirectoryInItsPlaceIsRefused) {
    const TempDir dir;
    ::mkdir(dir.File("web.token").c_str(), 0700);
    const auto error = ErrorFrom([&] { LoadOrMakeToken(dir.File("web.token")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::PathFileAccessError);
}

TEST(WebToken, SameSecretComparesEveryByteAndTheLength) {
    EXPECT_TRUE(SameSecret("abcdef", "abcdef"));
    EXPECT_TRUE(SameSecret("", ""));
    EXPECT_FALSE(SameSecret("abcdef", "abcdeg"));
    EXPECT_FALSE(SameSecret("abcdef", "bbcdef"));
    EXPECT_FALSE(SameSecret("abcdef", "abcde"));
    EXPECT_FALSE(SameSecret("abc", std::string_view("abc\0", 4)));
    EXPECT_FALSE(SameSecret("", "a"));
}

}  // namespace
}  // namespace ostrel::testing
