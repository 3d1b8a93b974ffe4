// ostrelctl web's QR code: the modules drawn two rows a line with the quiet
// zone around them, light in white on black; and the code of an address as
// libqrencode makes it, or why there is none.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ctl/terminal_qr.h"

namespace ostrel::testing {

using namespace ostrel::ctl;

namespace {

using ::testing::HasSubstr;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

const std::string kOn = "\x1b[97;40m";
const std::string kOff = "\x1b[0m";
const std::string kFull = "\u2588";
const std::string kTop = "\u2580";
const std::string kBottom = "\u2584";

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(TerminalQr, DrawsTwoRowsALineInsideAQuietZoneOfFour) {
    // A 2x2 code: dark at (0,0) and (1,1).
    const std::string text = DrawQrModules(2, {true, false, false, true});
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 5u) << "10 rows, two a line";
    const std::string margin = Repeat(kFull, 4);
    EXPECT_EQ(lines[0], kOn + Repeat(kFull, 10) + kOff);
    EXPECT_EQ(lines[1], kOn + Repeat(kFull, 10) + kOff);
    // Rows 4 and 5 of the drawing are the code's: the dark (0,0) leaves only
    // the lower half lit, the dark (1,1) only the upper half.
    EXPECT_EQ(lines[2], kOn + margin + kBottom + kTop + margin + kOff);
    EXPECT_EQ(lines[3], kOn + Repeat(kFull, 10) + kOff);
    EXPECT_EQ(lines[4], kOn + Repeat(kFull, 10) + kOff);
}

TEST(TerminalQr, AnAddressBecomesACodeOfItsVersionsWidth) {
    std::string why;
    const auto code =
        TerminalQrCode("http://192.168.1.20:8470/#token=" + std::string(43, 'A'), why);
    ASSERT_TRUE(code) << why;
    const std::vector<std::string> lines = Lines(*code);
    // 75 bytes at level M take version 5: 37 modules, 45 with the quiet zone.
    EXPECT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines.front(), kOn + Repeat(kFull, 45) + kOff);
    EXPECT_THAT(*code, HasSubstr(" ")) << "dark modules are there";
}

TEST(TerminalQr, WithoutTheLibraryItSaysWhatToInstall) {
    std::string why;
    EXPECT_FALSE(TerminalQrCode("http://x/", why, "libqrencode.so.0.no-such-version"));
    EXPECT_THAT(why, HasSubstr("install the libqrencode4 package"));
}

}  // namespace
}  // namespace ostrel::testing
