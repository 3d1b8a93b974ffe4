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

TEST(TerminalQr, AnAddressBecomesACodeWithItsFinderPatterns) {
    std::string why;
    const auto code =
        TerminalQrCode("http://192.168.1.20:8470/#token=" + std::string(43, 'a'), why);
    ASSERT_TRUE(code) << why;
    const std::vector<std::string> lines = Lines(*code);
    ASSERT_GE(lines.size(), 3u);
    // A version v code is 17 + 4v modules wide, 8 more with the quiet zone.
    const std::string& first = lines.front();
    const std::size_t side = (first.size() - kOn.size() - kOff.size()) / kFull.size();
    EXPECT_EQ(first, kOn + Repeat(kFull, int(side)) + kOff);
    EXPECT_EQ((side - 8 - 17) % 4, 0u) << side;
    EXPECT_GE(side, 8u + 21u + 4u) << "an address does not fit version 1";
    EXPECT_EQ(lines.size(), (side + 1) / 2);
    // Rows 4 and 5 are the top of the finder patterns at both upper
    // corners: seven dark modules, then dark, five light, dark.
    const std::string finderTop = " " + Repeat(kBottom, 5) + " ";
    const std::string margin = Repeat(kFull, 4);
    EXPECT_EQ(lines[2].substr(0, kOn.size() + margin.size() + finderTop.size()),
              kOn + margin + finderTop);
    EXPECT_TRUE(lines[2].ends_with(finderTop + margin + kOff));
}

TEST(TerminalQr, WithoutTheLibraryItSaysWhatToInstall) {
    std::string why;
    EXPECT_FALSE(TerminalQrCode("http://x/", why, "libqrencode.so.0.no-such-version"));
    EXPECT_THAT(why, HasSubstr("install the libqrencode4 package"));
}

}  // namespace
}  // namespace ostrel::testing
