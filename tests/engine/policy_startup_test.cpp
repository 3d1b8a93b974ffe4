// The start-up under a line policy, on a recording port: which lines start
// high and with which port calls (a line already high is written high as it
// is, never low first), a group's remembered member, the lines the policy
// does not name keeping the plain order, and the rules refused for a mode.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>

#include "base/runtime_error.h"
#include "engine/engine.h"
#include "settings/line_policy.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/error_from.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAreArray;

struct PolicyCase {
    const char* what;
    std::array<int, kBitCount> modes;
    const char* policy;       // lines.conf
    std::uint8_t remembered;  // the lines last left on
    std::uint8_t before;      // the register before the start-up
    Timeline calls;           // the port's writes in order, with the bits applied
    std::uint8_t after;
};

void PrintTo(const PolicyCase& row, std::ostream* os) {
    *os << row.what;
}

// The calls of bits 2..7 when none of them is named (modes 1, no groups).
Timeline Plain(int from) {
    Timeline calls;
    for (int i = from; i < static_cast<int>(kBitCount); ++i) {
        calls.push_back("clear " + std::to_string(i));
        calls.push_back("apply " + std::to_string(i));
    }
    return calls;
}

Timeline Join(Timeline first, const Timeline& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

const PolicyCase kCases[] = {
    {"no policy: every line low before its lines are read",
     {1, 1, 1, 1, 1, 1, 1, 1},
     "",
     0xff,
     0xff,
     Join({"clear 0", "apply 0", "clear 1", "apply 1"}, Plain(2)),
     0x00},
    {"high: written high after its lines are read, never low",
     {1, 1, 1, 1, 1, 1, 1, 1},
     "line.1.at_start = high",
     0x00,
     0x02,
     Join({"clear 0", "apply 0", "set 1", "apply 1"}, Plain(2)),
     0x02},
    {"high from low: raised once its lines are read",
     {1, 1, 1, 1, 1, 1, 1, 1},
     "line.0.at_start = high",
     0x00,
     0x00,
     Join({"set 0", "apply 0", "clear 1", "apply 1"}, Plain(2)),
     0x01},
    {"last and remembered on: kept high",
     {1, 1, 1, 1, 1, 1, 1, 1},
     "line.1.at_start = last",
     0x02,
     0x02,
     Join({"clear 0", "apply 0", "set 1", "apply 1"}, Plain(2)),
     0x02},
    {"last and remembered off: lowered in the plain order",
     {1, 1, 1, 1, 1, 1, 1, 1},
     "line.1.at_start = last",
     0x00,
     0x02,
     Join({"clear 0", "apply 0", "clear 1", "apply 1"}, Plain(2)),
     0x00},
    {"low as the plain start-up",
     {1, 1, 1, 1, 1, 1, 1, 1},
     "line.1.at_start = low",
     0x02,
     0x02,
     Join({"clear 0", "apply 0", "clear 1", "apply 1"}, Plain(2)),
     0x00},
    {"a line of mode none may start high",
     {0, 0, 0, 0, 0, 0, 0, 0},
     "line.0.at_start = high",
     0x00,
     0x00,
     Join({"set 0", "apply 0", "clear 1", "apply 1"}, Plain(2)),
     0x01},
    {"a group's remembered member is kept, the first stays low",
     {4, 4, 1, 1, 1, 1, 1, 1},
     "group.1.at_start = last",
     0x02,
     0x02,
     Join({"clear 0", "apply 0", "set 1", "apply 1"}, Plain(2)),
     0x02},
    {"a group remembering none selects its first",
     {4, 4, 1, 1, 1, 1, 1, 1},
     "group.1.at_start = last",
     0x00,
     0x02,
     Join(Join({"clear 0", "apply 0", "clear 1", "apply 1"}, Plain(2)), {"set 0"}),
     0x01},
    {"a group of first forgets the remembered member",
     {4, 4, 1, 1, 1, 1, 1, 1},
     "group.2.at_start = last",
     0x02,
     0x02,
     Join(Join({"clear 0", "apply 0", "clear 1", "apply 1"}, Plain(2)), {"set 0"}),
     0x01},
    {"two remembered members: the lower one is selected",
     {1, 4, 1, 4, 1, 1, 1, 1},
     "group.1.at_start = last",
     0x0a,
     0x0a,
     Join({"clear 0", "apply 0", "set 1", "apply 1", "clear 2", "apply 2", "clear 3", "apply 3"},
          Plain(4)),
     0x02},
    {"a remembered toggle line without last goes low",
     {1, 4, 4, 1, 1, 1, 1, 1},
     "group.1.at_start = last",
     0x05,
     0x05,
     Join({"clear 0", "apply 0", "clear 1", "apply 1", "set 2", "apply 2"}, Plain(3)),
     0x04},
};

class PolicyStartUp : public EngineTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(PolicyStartUp, DrivesTheNamedLinesWithoutAGlitch) {
    const PolicyCase& row = GetParam();
    ConfigFile().Modes(row.modes).WriteTo(cfg);
    engine.SetStartPolicy(ParseLinePolicy(row.policy, "lines.conf"),
                          [&row] { return row.remembered; });
    port.reg = row.before;
    engine.StartUp();
    Timeline writes;
    const auto read = std::find(log.begin(), log.end(), "read");
    // The port is read once, before any line is written, only when the
    // policy remembers.
    EXPECT_EQ(read != log.end() && read < std::find(log.begin(), log.end(), "apply 0"),
              ParseLinePolicy(row.policy, "f").remembers());
    for (const std::string& entry : log) {
        if (entry.starts_with("set") || entry.starts_with("clear") || entry.starts_with("apply"))
            writes.push_back(entry);
    }
    EXPECT_THAT(writes, ElementsAreArray(row.calls));
    EXPECT_EQ(port.reg, row.after);
}

INSTANTIATE_TEST_SUITE_P(Policy, PolicyStartUp, ::testing::ValuesIn(kCases), ByRowName());

TEST_F(EngineTest, ARuleThatDoesNotFitItsModeIsRefusedBeforeTheLineIsWritten) {
    ConfigFile().Mode(3, 2).WriteTo(cfg);
    engine.SetStartPolicy(ParseLinePolicy("\nline.3.at_start = high", "lines.conf"), {});
    port.reg = 0x00;
    const auto error = ErrorFrom([&] { engine.StartUp(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::InvalidPropertyValue);
    EXPECT_EQ(error->detail(),
              "\"lines.conf\" line 2: line.3.at_start is for toggle lines and lines of mode none; "
              "line 3 is momentary, held only while pressed");
    EXPECT_EQ(port.reg, 0x00);
    EXPECT_EQ(log.back(), "apply 2");
}

}  // namespace
}  // namespace ostrel::testing
