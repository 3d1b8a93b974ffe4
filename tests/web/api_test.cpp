// The page's API: which call a method and path are, and the state's JSON with
// each mode's kind, the lines as read back, the indicators and text escaped.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/program_control.h"
#include "tests/support/row_name.h"
#include "web/web_api.h"

namespace ostrel::testing {

using namespace ostrel::web;

namespace {

using ::testing::HasSubstr;

// What StateJson() reads; the actions are never called.
class ShownProgram : public ProgramControl {
public:
    std::uint8_t levels = 0;
    std::array<std::int16_t, kBitCount> states{};
    std::array<BitMode, kBitCount> modes{};
    std::array<std::string, kBitCount> captions{};

    void Press(Bit, ActionSource) override {}
    void Release(Bit, ActionSource) override {}
    void Click(Bit, ActionSource) override {}
    SetAnswer Set(Bit, bool, ActionSource) override { return SetAnswer::Done; }
    void Pulse(Bit, std::optional<std::chrono::milliseconds>, ActionSource, PulseEnd) override {}
    std::chrono::milliseconds pulseTime(Bit) const override { return {}; }
    void ReleaseHolds(ActionSource) override {}
    void ReleaseAll() noexcept override {}
    ActionSource lastSource() const override { return ActionSource::Unknown; }
    bool BringToFront() override { return false; }
    void Reload() override {}
    std::uint8_t ReadLevels() override { return levels; }
    std::uint8_t lastLevels() const override { return levels; }
    std::array<std::int16_t, kBitCount> indicators() const override { return states; }
    BitMode mode(Bit bit) const override { return modes[bit.index()]; }
    std::string caption(Bit bit) const override { return captions[bit.index()]; }
    std::string portDescription() const override { return "simulated port 888"; }
    std::string portId() const override { return "simulated888"; }
};

struct RouteCase {
    const char* what;
    const char* method;
    const char* path;
    Route::Kind kind;
    int bit;  // -1: none
    Route::Action action;
};

void PrintTo(const RouteCase& row, std::ostream* os) {
    *os << row.what;
}

using Kind = Route::Kind;
using Action = Route::Action;

const RouteCase kRoutes[] = {
    {"the state", "GET", "/api/state", Kind::State, -1, Action::Click},
    {"the event stream", "GET", "/api/events", Kind::Events, -1, Action::Click},
    {"pairing", "POST", "/api/pair", Kind::Pair, -1, Action::Click},
    {"a press", "POST", "/api/bits/0/press", Kind::Action, 0, Action::Press},
    {"a renewal", "POST", "/api/bits/7/renew", Kind::Action, 7, Action::Renew},
    {"a release", "POST", "/api/bits/3/release", Kind::Action, 3, Action::Release},
    {"a click", "POST", "/api/bits/5/click", Kind::Action, 5, Action::Click},
    {"the state is only read", "POST", "/api/state", Kind::WrongMethod, -1, Action::Click},
    {"pairing only by POST", "GET", "/api/pair", Kind::WrongMethod, -1, Action::Click},
    {"an action only by POST", "GET", "/api/bits/0/click", Kind::WrongMethod, -1, Action::Click},
    {"a bit past 7", "POST", "/api/bits/8/click", Kind::NotFound, -1, Action::Click},
    {"a bit of two digits", "POST", "/api/bits/10/click", Kind::NotFound, -1, Action::Click},
    {"a negative bit", "POST", "/api/bits/-1/click", Kind::NotFound, -1, Action::Click},
    {"an unknown action", "POST", "/api/bits/0/toggle", Kind::NotFound, -1, Action::Click},
    {"an action with more after it", "POST", "/api/bits/0/click/x", Kind::NotFound, -1,
     Action::Click},
    {"no bit", "POST", "/api/bits//click", Kind::NotFound, -1, Action::Click},
    {"the API's root", "GET", "/api/", Kind::NotFound, -1, Action::Click},
};

class RouteTable : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTable, Parses) {
    const RouteCase& row = GetParam();
    const Route route = ParseRoute(row.method, row.path);
    EXPECT_EQ(route.kind, row.kind);
    if (row.bit < 0) {
        EXPECT_FALSE(route.bit);
    } else {
        ASSERT_TRUE(route.bit);
        EXPECT_EQ(route.bit->index(), static_cast<std::size_t>(row.bit));
        EXPECT_EQ(route.action, row.action);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, RouteTable, ::testing::ValuesIn(kRoutes), testing::ByRowName());

TEST(StateJson, EveryLineWithItsKindStateAndIndicator) {
    ShownProgram program;
    program.modes = {BitMode::ModeToggle,  BitMode::ModeMomentary, BitMode::ModeLatched,
                     BitMode::ModeSwitch1, BitMode::ModeSwitch4,   BitMode::ModeNone,
                     BitMode::ModeNone,    static_cast<BitMode>(9)};
    program.captions = {"Lamp", "", "Gate", "Left", "Right", "Door", "", ""};
    program.levels = 0b0000'1001;
    program.states = {1, 0, 1, 1, 0, 0, 0, 0};  // the latched bit's indicator stays lit
    const std::string json = StateJson(program);
    EXPECT_EQ(json,
              "{\"port\":\"simulated port 888\",\"levels\":9,\"lines\":["
              "{\"bit\":0,\"caption\":\"Lamp\",\"name\":\"Lamp\",\"mode\":1,\"kind\":\"switch\","
              "\"group\":0,\"state\":1,\"indicator\":1},"
              "{\"bit\":1,\"caption\":\"\",\"name\":\"Bit 1\",\"mode\":2,\"kind\":\"button\","
              "\"group\":0,\"state\":0,\"indicator\":0},"
              "{\"bit\":2,\"caption\":\"Gate\",\"name\":\"Gate\",\"mode\":3,\"kind\":\"button\","
              "\"group\":0,\"state\":0,\"indicator\":1},"
              "{\"bit\":3,\"caption\":\"Left\",\"name\":\"Left\",\"mode\":4,\"kind\":\"radio\","
              "\"group\":1,\"state\":1,\"indicator\":1},"
              "{\"bit\":4,\"caption\":\"Right\",\"name\":\"Right\",\"mode\":7,\"kind\":\"radio\","
              "\"group\":4,\"state\":0,\"indicator\":0},"
              "{\"bit\":5,\"caption\":\"Door\",\"name\":\"Door\",\"mode\":0,\"kind\":"
              "\"indicator\",\"group\":0,\"state\":0,\"indicator\":0},"
              "{\"bit\":6,\"caption\":\"\",\"name\":\"Bit 6\",\"mode\":0,\"kind\":\"none\","
              "\"group\":0,\"state\":0,\"indicator\":0},"
              "{\"bit\":7,\"caption\":\"\",\"name\":\"Bit 7\",\"mode\":9,\"kind\":\"none\","
              "\"group\":0,\"state\":0,\"indicator\":0}]}");
}

TEST(StateJson, CaptionsAreEscaped) {
    ShownProgram program;
    program.captions[0] = "say \"hi\"";
    program.captions[1] = "back\\slash\tand\x01";
    program.captions[2] =
        "Gr\xc3\xbc\xc3\x9f"
        "e";
    const std::string json = StateJson(program);
    EXPECT_THAT(json, HasSubstr("\"caption\":\"say \\\"hi\\\"\""));
    EXPECT_THAT(json, HasSubstr("\"caption\":\"back\\\\slash\\tand\\u0001\""));
    EXPECT_THAT(json, HasSubstr("\"caption\":\"Gr\xc3\xbc\xc3\x9f"
                                "e\""));
}

}  // namespace
}  // namespace ostrel::testing
