// The button actions: the exact port calls of a press, release and click in
// each mode, and what the indicators show afterwards.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/runtime_error.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/error_from.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

enum class Action { Press, Release, Click, StartUp };

struct Step {
    const char* what;
    Action action;
    int bit;
    Timeline log;  // port and paint calls of this step alone (not checked for StartUp)
    std::uint8_t reg;
};

class ActionsTest : public EngineTest {
protected:
    void StartWith(const ConfigFile& config) {
        config.WriteTo(cfg);
        engine.StartUp();
        log.clear();
    }

    void Run(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            log.clear();
            const auto bit = static_cast<std::uint8_t>(s.bit);
            switch (s.action) {
                case Action::Press:
                    engine.BitPress(bit);
                    break;
                case Action::Release:
                    engine.BitRelease(bit);
                    break;
                case Action::Click:
                    engine.BitClick(bit);
                    break;
                case Action::StartUp:
                    engine.StartUp();
                    break;
            }
            if (s.action != Action::StartUp) {
                EXPECT_EQ(log, s.log) << s.what;
            }
            EXPECT_EQ(port.reg, s.reg) << s.what;
        }
    }
};

TEST_F(ActionsTest, ToggleClickInvertsTheLineAsReadBack) {
    StartWith(ConfigFile().Mode(1, 1));
    Run({
        {"press does nothing", Action::Press, 1, {}, 0},
        {"release does nothing", Action::Release, 1, {}, 0},
        {"click raises", Action::Click, 1, {"read", "set 1", "read", "leds 1"}, 0b10},
        {"click lowers", Action::Click, 1, {"read", "clear 1", "read", "leds -"}, 0},
    });

    port.reg = 0b10;  // raised from outside: the click lowers it
    Run({{"outside high", Action::Click, 1, {"read", "clear 1", "read", "leds -"}, 0}});

    engine.BitClick(1);
    port.reg = 0;  // lowered from outside while the indicator is lit: the click raises it
    Run({{"outside low", Action::Click, 1, {"read", "set 1", "read", "leds 1"}, 0b10}});
}

TEST_F(ActionsTest, MomentaryIsHighWhileHeldAndItsClickWritesNothing) {
    StartWith(ConfigFile().Mode(2, 2));
    Run({
        {"press raises and lights", Action::Press, 2, {"set 2", "read", "leds 2"}, 0b100},
        {"click while held", Action::Click, 2, {"read", "read", "leds 2"}, 0b100},
        {"release lowers and darkens", Action::Release, 2, {"clear 2", "read", "leds -"}, 0},
        {"click after release", Action::Click, 2, {"read", "read", "leds -"}, 0},
    });
}

TEST_F(ActionsTest, LatchedLightsOnceAndStaysLit) {
    StartWith(ConfigFile().Mode(3, 3));
    Run({
        {"first press latches and raises", Action::Press, 3, {"set 3", "read", "leds 3"}, 0b1000},
        {"release lowers, indicator stays", Action::Release, 3, {"clear 3", "read", "leds 3"}, 0},
        {"second press raises nothing", Action::Press, 3, {}, 0},
        {"its release clears the low line again",
         Action::Release,
         3,
         {"clear 3", "read", "leds 3"},
         0},
        {"click writes nothing", Action::Click, 3, {"read", "read", "leds 3"}, 0},
        {"start-up", Action::StartUp, 3, {}, 0},
        {"still latched after start-up", Action::Press, 3, {}, 0},
    });
    EXPECT_EQ(engine.bitState(3), 1);
    EXPECT_EQ(view.shown.back()[3], 1);
}

TEST_F(ActionsTest, ALatchedBitKeepsItsStateUntilItGetsAnotherMode) {
    StartWith(ConfigFile().Mode(1, 1));
    engine.BitClick(1);
    ASSERT_EQ(engine.bitState(1), 1);

    // Toggle -> latched through the setup window: the start-up drives the line
    // low, but the latched bit keeps the state it had.
    ConfigFile().Mode(1, 3).WriteTo(cfg);
    engine.StartUp();
    EXPECT_EQ(port.reg, 0);
    EXPECT_EQ(engine.bitState(1), 1);
    EXPECT_EQ(log.back(), "leds 1");

    // A press while latched raises nothing.
    log.clear();
    engine.BitPress(1);
    EXPECT_THAT(log, IsEmpty());

    // Given another mode, the next read-back reports the line again.
    ConfigFile().Mode(1, 0).WriteTo(cfg);
    engine.StartUp();
    EXPECT_EQ(engine.bitState(1), 0);
    EXPECT_EQ(log.back(), "leds -");
}

TEST_F(ActionsTest, GroupClickBreaksBeforeMakeInBitOrder) {
    // Group 1 is bits 1, 3, 4; group 2 is bits 5, 6 and is left alone by group 1.
    StartWith(ConfigFile().Modes({0, 4, 0, 4, 4, 5, 5, 0}));
    ASSERT_EQ(port.reg, 0b0010'0010);
    Run({
        {"click on 4 with 1 selected",
         Action::Click,
         4,
         {"read", "clear 1", "clear 3", "clear 4", "set 4", "read", "leds 4 5"},
         0b0011'0000},
        {"second click on 4: no port write",
         Action::Click,
         4,
         {"read", "read", "leds 4 5"},
         0b0011'0000},
        {"back to 1",
         Action::Click,
         1,
         {"read", "clear 1", "clear 3", "clear 4", "set 1", "read", "leds 1 5"},
         0b0010'0010},
        {"group 2 on its own",
         Action::Click,
         6,
         {"read", "clear 5", "clear 6", "set 6", "read", "leds 1 6"},
         0b0100'0010},
        {"press and release on a member do nothing", Action::Press, 3, {}, 0b0100'0010},
        {"release", Action::Release, 3, {}, 0b0100'0010},
    });
}

// The two halves of a selection a group's dead time stands between: all
// members low, read back (no member selected), then the new one raised.
TEST_F(ActionsTest, AGroupSelectionInTwoHalves) {
    StartWith(ConfigFile().Modes({0, 4, 0, 4, 4, 1, 0, 0}));
    ASSERT_EQ(port.reg, 0b0000'0010);
    EXPECT_TRUE(engine.BitBreakGroup(4));
    EXPECT_THAT(log, ElementsAre("read", "clear 1", "clear 3", "clear 4", "read", "leds -"));
    EXPECT_EQ(port.reg, 0);
    log.clear();
    engine.BitMakeGroup(4);
    EXPECT_THAT(log, ElementsAre("set 4", "read", "leds 4"));
    log.clear();
    // The selected member, and a line in no group: nothing but a read-back.
    EXPECT_FALSE(engine.BitBreakGroup(4));
    EXPECT_FALSE(engine.BitBreakGroup(5));
    EXPECT_THAT(log, ElementsAre("read", "read", "leds 4", "read", "read", "leds 4"));
    EXPECT_EQ(port.reg, 0b0001'0000);
}

// At the end of the program every bit still held is released as its release
// would be; the lines nobody holds keep their levels.
TEST_F(ActionsTest, ReleasingTheHeldBitsLowersOnlyWhatIsHeld) {
    StartWith(ConfigFile().Modes({1, 2, 3, 2, 0, 0, 0, 0}));
    engine.BitClick(0);  // toggled high: nobody holds it
    engine.BitPress(3);
    engine.BitPress(1);
    engine.BitPress(2);  // latches
    engine.BitPress(5);  // no mode: held, but its release writes nothing
    ASSERT_EQ(port.reg, 0b1111);
    EXPECT_EQ(engine.heldBits(), 0b10'1110);

    log.clear();
    engine.ReleaseHeldBits();
    EXPECT_EQ(log, (Timeline{"clear 1", "read", "leds 0 2 3", "clear 2", "read", "leds 0 2 3",
                             "clear 3", "read", "leds 0 2"}));
    EXPECT_EQ(port.reg, 0b0001);
    EXPECT_EQ(engine.heldBits(), 0);

    // Released once: a second call and the real releases later change nothing
    // they would not have changed anyway.
    log.clear();
    engine.ReleaseHeldBits();
    EXPECT_THAT(log, IsEmpty());

    // A release ends the hold, and a start-up (every line low) ends them all.
    engine.BitPress(1);
    engine.BitRelease(1);
    EXPECT_EQ(engine.heldBits(), 0);
    engine.BitPress(3);
    engine.StartUp();
    EXPECT_EQ(engine.heldBits(), 0);
}

TEST_F(ActionsTest, AGroupMemberRaisedFromOutsideCountsAsSelected) {
    StartWith(ConfigFile().Modes({4, 4, 0, 0, 0, 0, 0, 0}));
    port.reg = 0b11;  // both members high, set by someone else
    Run({{"click on the second member", Action::Click, 1, {"read", "read", "leds 0 1"}, 0b11}});
}

struct ModeCase {
    const char* what;
    friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.what; }
    int mode;
};

class InertModeTest : public ActionsTest, public ::testing::WithParamInterface<ModeCase> {};

// Modes 0 and those outside 0..7 (possible only in a hand-edited file) do
// nothing but read back, and never index outside the engine's tables.
TEST_P(InertModeTest, OnlyReadsBack) {
    StartWith(ConfigFile().Style(1).Mode(5, GetParam().mode));
    port.reg = 0b10'0000;
    Run({
        {"press", Action::Press, 5, {}, 0b10'0000},
        {"release", Action::Release, 5, {}, 0b10'0000},
        {"click shows the line as read", Action::Click, 5, {"read", "read", "leds 5"}, 0b10'0000},
    });
    EXPECT_EQ(view.applied.at(5).second.mode, static_cast<BitMode>(GetParam().mode));
}

INSTANTIATE_TEST_SUITE_P(Modes, InertModeTest,
                         ::testing::Values(ModeCase{"none", 0}, ModeCase{"nine", 9},
                                           ModeCase{"eight", 8}, ModeCase{"minus one", -1},
                                           ModeCase{"most negative", -32768},
                                           ModeCase{"largest", 32767}),
                         ByRowName());

// Set: every mode with either state, from either level of the line; the
// decision is made against the port as read within the call.
struct SetCase {
    const char* what;
    friend void PrintTo(const SetCase& c, std::ostream* os) { *os << c.what; }
    int mode;
    std::uint8_t before;  // the register before, bits 2 (the set bit) and 3 (its partner)
    bool on;
    SetAnswer answer;
    Timeline log;
    std::uint8_t after;
};

class SetTest : public ActionsTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetTest, DecidesAgainstTheReadBack) {
    const SetCase& c = GetParam();
    // Bit 3 shares a switch-group mode with bit 2 and is the group's first member.
    StartWith(
        ConfigFile().Mode(2, c.mode).Mode(3, SwitchGroupOf(BitMode(c.mode)) >= 0 ? c.mode : 0));
    port.reg = c.before;
    log.clear();
    EXPECT_EQ(engine.BitSet(2, c.on), c.answer);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(port.reg, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SetTest,
    ::testing::Values(
        SetCase{"toggle low on",
                1,
                0,
                true,
                SetAnswer::Done,
                {"read", "set 2", "read", "leds 2"},
                0b100},
        SetCase{
            "toggle high on", 1, 0b100, true, SetAnswer::Done, {"read", "read", "leds 2"}, 0b100},
        SetCase{"toggle high off",
                1,
                0b100,
                false,
                SetAnswer::Done,
                {"read", "clear 2", "read", "leds -"},
                0},
        SetCase{"toggle low off", 1, 0, false, SetAnswer::Done, {"read", "read", "leds -"}, 0},
        SetCase{"momentary on", 2, 0, true, SetAnswer::Done, {"set 2", "read", "leds 2"}, 0b100},
        SetCase{
            "momentary off", 2, 0b100, false, SetAnswer::Done, {"clear 2", "read", "leds -"}, 0},
        SetCase{"group member on",
                4,
                0b1000,
                true,
                SetAnswer::Done,
                {"read", "clear 2", "clear 3", "set 2", "read", "leds 2"},
                0b100},
        SetCase{"group member already on",
                5,
                0b100,
                true,
                SetAnswer::Done,
                {"read", "read", "leds 2"},
                0b100},
        SetCase{"group member off", 6, 0b100, false, SetAnswer::GroupKeepsOne, {}, 0b100},
        SetCase{
            "group member off when low", 7, 0b1000, false, SetAnswer::GroupKeepsOne, {}, 0b1000},
        SetCase{"none on", 0, 0, true, SetAnswer::ModeHasNoState, {}, 0},
        SetCase{"none off", 0, 0b100, false, SetAnswer::ModeHasNoState, {}, 0b100},
        SetCase{"latched on", 3, 0, true, SetAnswer::ModeHasNoState, {}, 0},
        SetCase{"latched off", 3, 0b100, false, SetAnswer::ModeHasNoState, {}, 0b100},
        SetCase{"mode outside 0..7", 9, 0, true, SetAnswer::ModeHasNoState, {}, 0}),
    ByRowName());

TEST_F(ActionsTest, KeyboardClickOnMomentaryOrLatchedMakesNoWrite) {
    StartWith(ConfigFile().Mode(0, 2).Mode(1, 3));
    Run({
        {"momentary", Action::Click, 0, {"read", "read", "leds -"}, 0},
        {"latched", Action::Click, 1, {"read", "read", "leds -"}, 0},
    });
    EXPECT_EQ(engine.bitState(1), 0) << "a click does not latch";
}

TEST_F(ActionsTest, AFailingPortCallInAnActionStopsIt) {
    StartWith(ConfigFile().Mode(0, 1));
    port.portCalls = 0;
    port.failOnCall = 2;  // the click's write
    try {
        engine.BitClick(0);
        FAIL() << "the click must fail";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 57);
    }
    EXPECT_THAT(log, ElementsAre("read", "set 0 fails"));
}

TEST_F(ActionsTest, BitsSixAndSevenWorkLikeTheOthers) {
    StartWith(ConfigFile().Modes({0, 0, 0, 0, 0, 0, 1, 2}));
    Run({
        {"toggle 6", Action::Click, 6, {"read", "set 6", "read", "leds 6"}, 0b0100'0000},
        {"press 7", Action::Press, 7, {"set 7", "read", "leds 6 7"}, 0b1100'0000},
        {"release 7", Action::Release, 7, {"clear 7", "read", "leds 6"}, 0b0100'0000},
    });
}

TEST_F(ActionsTest, ReadLevelsReadsTheLinesNowAndChangesNoState) {
    StartWith(ConfigFile().Mode(1, 1).Mode(3, 3));
    engine.BitClick(1);
    engine.BitPress(3);
    engine.BitRelease(3);
    EXPECT_EQ(engine.lastLevels(), 0b0010);  // the latest read-back

    port.reg = 0b1001;  // changed from outside: line 1 low, lines 0 and 3 high
    log.clear();
    EXPECT_EQ(engine.ReadLevels(), 0b1001);
    EXPECT_EQ(log, (Timeline{"read"}));  // no write, no repaint
    EXPECT_EQ(engine.lastLevels(), 0b1001);
    EXPECT_EQ(engine.bitState(1), 1);  // the indicators keep what the last read-back said
    EXPECT_EQ(engine.bitState(0), 0);
    EXPECT_EQ(engine.bitState(3), 1);

    engine.ReleasePort();
    const auto error = ErrorFrom([&] { engine.ReadLevels(); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), ErrorCode::DeviceUnavailable);
}

}  // namespace
}  // namespace ostrel::testing
