// The engine's start-up sequence and read-back, on a recording port.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

#include "base/runtime_error.h"
#include "engine/engine.h"
#include "tests/engine/engine_fixture.h"

namespace ostrel::testing {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Writes a settings file, starts the engine against a fake port and view, and compares the shared
// log, the port's register and the bit states with what is expected. Port and view calls land in
// the same log, so their relative order is checked as one timeline. A test writes its settings
// before StartUp reads them, and presets port.reg first where it has to see lines being cleared.
// Parameterised rows cover group placement, broken files and read-back; single tests cover port
// lifetime, addresses, captions, restarts and failing ports.
class StartUpTest : public EngineTest {
protected:
    // Only the entries that start with one of `prefixes`.
    Timeline Only(std::initializer_list<std::string_view> prefixes) const {
        Timeline kept;
        for (const auto& entry : log) {
            for (auto prefix : prefixes) {
                if (entry.starts_with(prefix)) {
                    kept.push_back(entry);
                    // One match is enough: without the break, an entry that matches two prefixes
                    // would be kept twice.
                    break;
                }
            }
        }
        return kept;
    }
};

TEST_F(StartUpTest, ClearsEachBitAsItsLinesAreReadThenPlacesGroupsAndReadsBack) {
    // Group 1 at bits 2 and 5: line 2 comes up high, line 5 low.
    ConfigFile().Mode(2, 4).Mode(5, 4).WriteTo(cfg);
    // All lines start high, so a line that ends low must have been cleared by the start-up and was
    // not low by chance.
    port.reg = 0xFF;

    engine.StartUp();

    // The whole log is compared, so an extra call fails the test as surely as a lost one. Each bit
    // is cleared before it is painted, the group's set waits until all eight bits are done, and
    // the read comes after that set so that it sees bit 2 high.
    EXPECT_THAT(log, ElementsAre("new 1", "clear 0", "apply 0", "clear 1", "apply 1", "clear 2",
                                 "apply 2", "clear 3", "apply 3", "clear 4", "apply 4", "clear 5",
                                 "apply 5", "clear 6", "apply 6", "clear 7", "apply 7", "set 2",
                                 "hide 6 7", "read", "leds 2"));
    EXPECT_EQ(port.reg, 0b0000'0100);
    EXPECT_THAT(engine.bitStates(), ElementsAre(0, 0, 1, 0, 0, 0, 0, 0));
}

// Rows are filled by position, so the order of the fields matters. `sets` holds the expected "set"
// entries in order, and `reg` the register after a start-up that began at 0xFF.
struct PlacementCase {
    const char* what;
    friend void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.what; }
    std::array<int, kBitCount> modes;
    Timeline sets;
    std::uint8_t reg;
};

class GroupPlacementTest : public StartUpTest,
                           public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(GroupPlacementTest, RaisesOnlyTheLowestMemberOfEachGroup) {
    const PlacementCase& c = GetParam();
    ConfigFile().Modes(c.modes).WriteTo(cfg);
    port.reg = 0xFF;

    engine.StartUp();

    // The log check catches a member that is raised and then lowered again, which the final
    // register alone would not show.
    EXPECT_EQ(Only({"set"}), c.sets) << c.what;
    EXPECT_EQ(port.reg, c.reg) << c.what;
}

// Modes 4..7 stand for groups 1..4. With modes {7, 6, 5, 4, 4, 5, 6, 7}, bits 0..3 are the first
// members of groups 4, 3, 2 and 1, so each is raised, while bits 4..7 find their group already
// placed and stay low: 0b0000'1111.
INSTANTIATE_TEST_SUITE_P(
    Groups, GroupPlacementTest,
    ::testing::Values(
        PlacementCase{"two members of group 1: the lower comes up",
                      {0, 0, 4, 0, 0, 4, 0, 0},
                      {"set 2"},
                      0b0000'0100},
        PlacementCase{"no group member: nothing is raised", {0, 1, 2, 3, 0, 1, 2, 3}, {}, 0},
        PlacementCase{"bit 6 can be a group's first member",
                      {0, 0, 0, 0, 0, 0, 5, 5},
                      {"set 6"},
                      0b0100'0000},
        PlacementCase{
            "a lone member is raised as well", {0, 0, 0, 0, 0, 0, 0, 7}, {"set 7"}, 0b1000'0000},
        PlacementCase{"four groups are placed independently, in bit order",
                      {7, 6, 5, 4, 4, 5, 6, 7},
                      {"set 0", "set 1", "set 2", "set 3"},
                      0b0000'1111},
        PlacementCase{
            "modes outside 0..7 join no group", {8, 9, -1, 3, 32767, -32768, 0, 0}, {}, 0}),
    ByRowName());

TEST_F(StartUpTest, MakesTheNewPortOnlyAfterReleasingTheOldOne) {
    ConfigFile().WriteTo(cfg);

    engine.StartUp();
    engine.StartUp();
    // Released by hand so that "delete 2" is in the log while the test can still look at it.
    engine.ReleasePort();

    EXPECT_THAT(Only({"new", "delete"}), ElementsAre("new 1", "delete 1", "new 2", "delete 2"));
    EXPECT_FALSE(port.twoAliveAtOnce);
    EXPECT_FALSE(engine.hasPort());
}

TEST_F(StartUpTest, MakesThePortBeforeOpeningTheSettingsFile) {
    // No settings file: the port exists already, and no line has been touched.
    try {
        engine.StartUp();
        // FAIL() returns from the test without throwing, so the handler below sees only what
        // StartUp throws.
        FAIL() << "a missing settings file must fail";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 53);
        EXPECT_THAT(e.detail(), HasSubstr("ostrel.cfg"));
    }
    EXPECT_THAT(log, ElementsAre("new 1"));
}

// `number` is the expected error number. `log` and `reg` describe the state at the moment of
// failure, since the lines driven before the broken one are not put back.
struct CutCase {
    const char* what;
    friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.what; }
    int lineCount;    // lines left in the file
    int hugeModeBit;  // a bit whose mode line holds 40000, or -1
    int number;
    Timeline log;
    std::uint8_t reg;  // from 0xFF before the start-up
};

class BrokenFileTest : public StartUpTest, public ::testing::WithParamInterface<CutCase> {};

// The file is broken either by cutting it short or by one oversized mode. The log then shows how
// far the start-up came, and the register confirms which lines it had already lowered.
TEST_P(BrokenFileTest, FailsAtTheBrokenLineWithTheLinesBeforeItDriven) {
    const CutCase& c = GetParam();
    ConfigFile config;
    if (c.hugeModeBit >= 0)
        config.Mode(c.hugeModeBit, 40000);
    config.WriteTo(cfg, c.lineCount);
    port.reg = 0xFF;

    try {
        engine.StartUp();
        FAIL() << c.what << ": the start-up must fail";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), c.number) << c.what;
        EXPECT_THAT(e.detail(), HasSubstr("ostrel.cfg")) << c.what;
    }
    EXPECT_EQ(log, c.log) << c.what;
    EXPECT_EQ(port.reg, c.reg) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, BrokenFileTest,
    ::testing::Values(
        CutCase{
            "cut inside bit 3's lines: bits 0..3 low, bits 0..2 painted",
            21,
            -1,
            62,
            {"new 1", "clear 0", "apply 0", "clear 1", "apply 1", "clear 2", "apply 2", "clear 3"},
            0b1111'0000},
        CutCase{
            "cut before bit 3's mode line: bit 3 is cleared all the same",
            20,
            -1,
            62,
            {"new 1", "clear 0", "apply 0", "clear 1", "apply 1", "clear 2", "apply 2", "clear 3"},
            0b1111'0000},
        CutCase{"cut before bit 7's caption: no group placed, nothing read back",
                29,
                -1,
                62,
                {"new 1", "clear 0", "apply 0", "clear 1", "apply 1", "clear 2", "apply 2",
                 "clear 3", "apply 3", "clear 4", "apply 4", "clear 5", "apply 5", "clear 6",
                 "apply 6", "clear 7"},
                0},
        CutCase{"cut before the display style: no line touched", 13, -1, 62, {"new 1"}, 0xFF},
        CutCase{"bit 1's mode too large for its field",
                30,
                1,
                6,
                {"new 1", "clear 0", "apply 0", "clear 1"},
                0b1111'1100}),
    ByRowName());

TEST_F(StartUpTest, PassesThePortAddressFromTheFileToEveryCall) {
    ConfigFile().Port(632).Mode(0, 1).Mode(1, 4).Mode(2, 4).WriteTo(cfg);

    engine.StartUp();
    engine.BitClick(0);
    engine.BitClick(2);

    EXPECT_EQ(engine.portAddress(), 632);
    // The start-up makes ten port calls here: eight clears, one set for group 1 and one read. More
    // than ten means the clicks were recorded too, and it keeps Each from passing on an empty
    // list.
    EXPECT_GT(port.addresses.size(), 10u);
    EXPECT_THAT(port.addresses, Each(632));
}

TEST_F(StartUpTest, AppliesEachBitsCaptionStyleAndModeName) {
    ConfigFile()
        .Style(1)
        .Modes({0, 1, 2, 3, 4, 9, -1, 7})
        .Caption(0, "Pump")
        .Caption(1, "")
        .Caption(5, "Lamp 12")  // read whole; only the setup window cuts captions
        .WriteTo(cfg);

    engine.StartUp();

    // Fatal on purpose: the checks below index `applied` by bit number, which holds only if there
    // are eight entries in bit order.
    ASSERT_EQ(view.applied.size(), 8u);
    for (std::size_t i = 0; i < kBitCount; ++i)
        EXPECT_EQ(view.applied[i].first, static_cast<int>(i));
    const auto look = [&](int bit) { return view.applied[static_cast<std::size_t>(bit)].second; };
    EXPECT_EQ(look(0).caption, "Pump");
    EXPECT_EQ(look(1).caption, "");
    EXPECT_EQ(look(5).caption, "Lamp 12");
    // Bit 7 was given no caption above, so this is the one ConfigFile writes by default.
    EXPECT_EQ(look(7).caption, "B7");
    for (int i = 0; i < int{kBitCount}; ++i)
        EXPECT_EQ(look(i).style, DisplayStyle::StyleModeNames);
    EXPECT_EQ(look(0).modeName, "None");
    EXPECT_EQ(look(3).modeName, "Latched");
    EXPECT_EQ(look(7).modeName, "Switch 4");
    // A mode outside 0..7 is passed on as read, with no name.
    EXPECT_EQ(look(5).mode, static_cast<BitMode>(9));
    EXPECT_EQ(look(5).modeName, "");
    EXPECT_EQ(look(6).mode, static_cast<BitMode>(-1));
    EXPECT_EQ(look(6).modeName, "");
    EXPECT_EQ(engine.displayStyle(), DisplayStyle::StyleModeNames);
    EXPECT_EQ(engine.caption(5), "Lamp 12");
    EXPECT_EQ(engine.modeNames()[2], "Momentary");
    EXPECT_EQ(view.hides, 1);
}

TEST_F(StartUpTest, RereadsTheFileAtEveryStartUp) {
    ConfigFile().Style(2).Mode(0, 1).WriteTo(cfg);
    engine.StartUp();
    ConfigFile().Port(632).Style(3).Mode(0, 4).Mode(4, 4).Caption(0, "New").WriteTo(cfg);
    // Only the log is emptied. The view's counters run on, so after two start-ups there are 2
    // hides and 2 x 8 = 16 applied looks.
    log.clear();

    engine.StartUp();

    EXPECT_EQ(engine.portAddress(), 632);
    EXPECT_EQ(engine.displayStyle(), DisplayStyle::StyleColours);
    EXPECT_EQ(engine.bitMode(0), BitMode::ModeSwitch1);
    EXPECT_EQ(engine.caption(0), "New");
    // Bits 0 and 4 are both in group 1 in the new file, so only bit 0 is raised; in the old file
    // bit 0 was a toggle and nothing was.
    EXPECT_EQ(Only({"set"}), Timeline{"set 0"});
    EXPECT_EQ(view.hides, 2);
    EXPECT_EQ(view.applied.size(), 16u);
}

TEST_F(StartUpTest, DropsAToggledLineButReselectsAGroupsFirstMember) {
    ConfigFile().Mode(0, 1).Mode(1, 5).Mode(2, 5).WriteTo(cfg);
    engine.StartUp();
    engine.BitClick(0);  // toggle on
    engine.BitClick(2);  // select the second member
    // Confirms that both clicks took effect; otherwise the state after the second start-up would
    // prove nothing.
    ASSERT_THAT(engine.bitStates(), ElementsAre(1, 0, 1, 0, 0, 0, 0, 0));

    engine.StartUp();

    // The start-up clears all lines and keeps no earlier selection: the toggle on bit 0 is lost,
    // and group 2 goes back from bit 2 to its lowest member, bit 1.
    EXPECT_THAT(engine.bitStates(), ElementsAre(0, 1, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(port.reg, 0b0000'0010);
}

// `reg` is put on the port after the start-up, and `states` lists the expected result from bit 0
// upwards, the reverse of how the binary literal reads.
struct ReadBackCase {
    const char* what;
    friend void PrintTo(const ReadBackCase& c, std::ostream* os) { *os << c.what; }
    std::array<int, kBitCount> modes;
    std::uint8_t reg;
    std::array<std::int16_t, kBitCount> states;
};

class ReadBackTest : public StartUpTest, public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(ReadBackTest, EachBitTakesItsLineUnlessLatched) {
    const ReadBackCase& c = GetParam();
    ConfigFile().Modes(c.modes).WriteTo(cfg);
    engine.StartUp();
    port.reg = c.reg;  // changed from outside the program
    // Drops the start-up's entries, so that the comparison below covers the refresh alone.
    log.clear();

    engine.RefreshBitStates();

    EXPECT_EQ(engine.bitStates(), c.states) << c.what;
    EXPECT_EQ(log, Timeline{"read"}) << c.what << ": the read-back paints nothing itself";
}

// 0b1010'0101 read from its right end gives {1, 0, 1, 0, 0, 1, 0, 1}. Mode 3 is the exception:
// with 0xFF on the port, bits 3 and 7 still report 0 because they were not latched on.
INSTANTIATE_TEST_SUITE_P(
    Modes, ReadBackTest,
    ::testing::Values(ReadBackCase{"bit 0 is the least significant line",
                                   {0, 1, 2, 0, 1, 2, 0, 1},
                                   0b1010'0101,
                                   {1, 0, 1, 0, 0, 1, 0, 1}},
                      ReadBackCase{"switch group members report their lines",
                                   {4, 4, 5, 5, 6, 6, 7, 7},
                                   0b0110'1001,
                                   {1, 0, 0, 1, 0, 1, 1, 0}},
                      ReadBackCase{"an idle latched bit stays idle while its line is high",
                                   {0, 0, 0, 3, 0, 0, 0, 3},
                                   0xFF,
                                   {1, 1, 1, 0, 1, 1, 1, 0}},
                      ReadBackCase{"modes outside 0..7 read like mode 0",
                                   {8, 9, -1, 100, 32767, -32768, 0, 0},
                                   0b0011'0101,
                                   {1, 0, 1, 0, 1, 1, 0, 0}}),
    ByRowName());

// Port calls are counted from 1: the eight clears are calls 1..8, the set for bit 3 is call 9 and
// the read is call 10. Paints and port creation do not count.
TEST_F(StartUpTest, AFailingPortCallEndsTheSequenceWithItsNumber) {
    ConfigFile().Mode(3, 4).WriteTo(cfg);
    const struct {
        const char* what;
        int failOnCall;
        std::string last;
    } cases[] = {
        {"the first clear", 1, "clear 0 fails"},
        {"the group's set", 9, "set 3 fails"},
        {"the read-back", 10, "read fails"},
    };
    for (const auto& c : cases) {
        log.clear();
        // The port's counter outlives a start-up, so without this reset the next failure would
        // come too early: after the first case, call 9 would be the eighth clear.
        port.portCalls = 0;
        port.failOnCall = c.failOnCall;
        try {
            engine.StartUp();
            // ADD_FAILURE does not return, unlike FAIL, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": the start-up must fail";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), 57) << c.what;
        }
        // back() on an empty log is undefined behaviour, so this check has to stop the test first.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), c.last) << c.what << ": nothing may follow the failing call";
    }
}

TEST_F(StartUpTest, AFactoryThatMakesNoPortFailsInsteadOfCrashing) {
    ConfigFile().WriteTo(cfg);
    Engine broken{cfg, [] { return std::unique_ptr<PortIo>(); }, view};

    // Turns an outcome into a number: the RuntimeError's own, or 0 if the action finishes. Any
    // other exception passes through and fails the test.
    const auto number = [](auto&& action) {
        try {
            action();
        } catch (const RuntimeError& e) {
            return e.number();
        }
        return 0;
    };
    EXPECT_EQ(number([&] { broken.StartUp(); }), 68);
    // The failed start-up left no port behind, so a click must report the same error and not use a
    // null pointer.
    EXPECT_EQ(number([&] { broken.BitClick(0); }), 68);
    // The view is shared with the fixture's engine, but that one is never started here, so an
    // entry could come only from `broken`.
    EXPECT_TRUE(view.applied.empty());
}

}  // namespace
}  // namespace ostrel::testing
