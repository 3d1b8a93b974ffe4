// What a message on the bridge's topics asks for, as a table over one set of
// lines with every kind of mode, and the options a switch group offers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "mqtt/mqtt_topics.h"
#include "tests/support/row_name.h"

namespace ostrel::testing {
namespace {

using mqtt::Command;
using Action = mqtt::Command::Action;

// Toggle, momentary, latched, group 1 (bits 3, 4), none, group 2 (bits 6, 7
// without captions).
mqtt::Lines SampleLines() {
    mqtt::Lines lines;
    const int modes[] = {1, 2, 3, 4, 4, 0, 5, 5};
    const char* captions[] = {"Lamp", "Horn", "Latch", "Left", "Right", "Read", "", " "};
    for (std::size_t i = 0; i < kBitCount; ++i) {
        lines.modes[i] = static_cast<BitMode>(modes[i]);
        lines.captions[i] = captions[i];
    }
    return lines;
}

constexpr const char* kBase = "ostrel/simulated888";

struct MessageCase {
    const char* what;
    const char* topic;  // after the base and "/"
    std::string payload;
    std::optional<Command> expected;
    const char* refusal = "";  // part of the refusal when `expected` is empty
};

void PrintTo(const MessageCase& row, std::ostream* os) {
    *os << row.what;
}

std::optional<Command> Is(Action action, int bit, std::optional<int> ms = std::nullopt) {
    return Command{action, bit, ms};
}

const MessageCase kMessageCases[] = {
    {"toggle ON", "line/0/set", "ON", Is(Action::On, 0)},
    {"toggle off in lower case", "line/0/set", "off", Is(Action::Off, 0)},
    {"toggle TOGGLE with blanks", "line/0/set", " TOGGLE\n", Is(Action::Click, 0)},
    {"toggle refuses PRESS", "line/0/set", "PRESS", std::nullopt,
     "line 0 (toggle) takes ON, OFF or TOGGLE, not \"PRESS\""},
    {"momentary PRESS", "line/1/set", "PRESS", Is(Action::Press, 1)},
    {"momentary RELEASE", "line/1/set", "release", Is(Action::Release, 1)},
    {"momentary PULSE", "line/1/set", "PULSE 500", Is(Action::Pulse, 1, 500)},
    {"latched PULSE of nothing", "line/2/set", "pulse 0", Is(Action::Pulse, 2, 0)},
    {"latched PULSE of an hour", "line/2/set", "PULSE   3600000", Is(Action::Pulse, 2, 3600000)},
    {"PULSE with leading zeros", "line/1/set", "PULSE 0000000000001", Is(Action::Pulse, 1, 1)},
    {"PULSE of zeros only", "line/1/set", "PULSE 0000000000000", Is(Action::Pulse, 1, 0)},
    {"PULSE over an hour behind zeros", "line/1/set", "PULSE 0003600001", std::nullopt,
     "PULSE takes milliseconds from 0 to 3600000"},
    {"PULSE over an hour", "line/2/set", "PULSE 3600001", std::nullopt,
     "PULSE takes milliseconds from 0 to 3600000"},
    {"PULSE without time is the line's own", "line/1/set", "PULSE", Is(Action::Pulse, 1)},
    {"PULSE without time, blanks after it", "line/2/set", "pulse \r\n", Is(Action::Pulse, 2)},
    {"PULSE negative", "line/1/set", "PULSE -1", std::nullopt, "PULSE takes milliseconds"},
    {"PULSE with a fraction", "line/1/set", "PULSE 1.5", std::nullopt, "PULSE takes milliseconds"},
    {"PULSE huge", "line/1/set", "PULSE 99999999999999999999", std::nullopt,
     "PULSE takes milliseconds"},
    {"momentary refuses ON", "line/1/set", "ON", std::nullopt,
     "line 1 (momentary) takes PRESS, RELEASE, PULSE or PULSE <ms>"},
    {"latched refuses TOGGLE", "line/2/set", "TOGGLE", std::nullopt, "line 2 (latched) takes"},
    {"group member line points at its group", "line/3/set", "ON", std::nullopt,
     "line 3 is in switch group 1: select it on ostrel/simulated888/group/1/set"},
    {"line without action", "line/5/set", "ON", std::nullopt, "line 5 has no action (mode 0)"},
    {"group by caption", "group/1/set", "Right", Is(Action::Click, 4)},
    {"group by caption with a line end", "group/1/set", "Left\r\n", Is(Action::Click, 3)},
    {"group by bit number", "group/1/set", "4", Is(Action::Click, 4)},
    {"group captions ignoring case, as ostrelctl", "group/1/set", "rIGHT", Is(Action::Click, 4)},
    {"group refuses what matches no caption", "group/1/set", "Rights", std::nullopt,
     "switch group 1 has no member \"Rights\" (members: \"Left\", \"Right\")"},
    {"group refuses a bit of another group", "group/1/set", "6", std::nullopt,
     "has no member \"6\""},
    {"uncaptioned members go by number", "group/2/set", "7", Is(Action::Click, 7)},
    {"group without members", "group/3/set", "1", std::nullopt, "switch group 3 has no members"},
    {"group 0", "group/0/set", "1", std::nullopt, "unknown topic"},
    {"group 5", "group/5/set", "1", std::nullopt, "unknown topic"},
    {"line 8", "line/8/set", "ON", std::nullopt,
     "unknown topic \"ostrel/simulated888/line/8/set\""},
    {"two-digit line", "line/00/set", "ON", std::nullopt, "unknown topic"},
    {"state topic", "line/0/state", "ON", std::nullopt, "unknown topic"},
    {"short topic", "line/", "ON", std::nullopt, "unknown topic"},
    {"deeper topic", "line/0/set/x", "ON", std::nullopt, "unknown topic"},
    {"empty payload", "line/0/set", "", std::nullopt, "not \"\""},
    {"control characters are not echoed", "line/0/set", std::string("O\0N\n\x1b", 5), std::nullopt,
     "not \"O?N??\""},
    {"bytes that are no UTF-8 are not echoed", "line/0/set", "\xff\xc3(\xc3\xa9\xe2\x82",
     std::nullopt, "not \"?\?(\xc3\xa9?\?\""},
    {"a long payload is cut", "line/0/set", std::string(100, 'x'), std::nullopt,
     "not \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\xe2\x80\xa6\""},
};

class Message : public ::testing::TestWithParam<MessageCase> {};

TEST_P(Message, AsksFor) {
    const MessageCase& row = GetParam();
    const mqtt::ParsedMessage parsed =
        mqtt::ParseMessage(kBase, std::string(kBase) + "/" + row.topic, row.payload, SampleLines());
    EXPECT_EQ(parsed.command, row.expected);
    if (!row.expected) {
        EXPECT_THAT(parsed.refusal, ::testing::HasSubstr(row.refusal));
        EXPECT_EQ(parsed.refusal.find('\n'), std::string::npos) << "one line";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Message, ::testing::ValuesIn(kMessageCases), testing::ByRowName());

TEST(MqttTopics, OtherBasesAreUnknown) {
    for (const char* topic : {"ostrel/simulated632/line/0/set", "ostrel/simulated8888/line/0/set",
                              "ostrel/simulated888", "x"}) {
        const auto parsed = mqtt::ParseMessage(kBase, topic, "ON", SampleLines());
        EXPECT_FALSE(parsed.command) << topic;
        EXPECT_THAT(parsed.refusal, ::testing::StartsWith("unknown topic")) << topic;
    }
}

TEST(MqttTopics, GroupOptionsAreUniqueAndSelectable) {
    mqtt::Lines lines = SampleLines();
    EXPECT_THAT(mqtt::GroupOptions(lines, 1), ::testing::ElementsAre("Left", "Right"));
    EXPECT_THAT(mqtt::GroupOptions(lines, 2), ::testing::ElementsAre("6", "7"));
    // Two members with one caption, and a caption that reads as another
    // member's number, go by their own numbers.
    lines.captions[4] = "Left";
    EXPECT_THAT(mqtt::GroupOptions(lines, 1), ::testing::ElementsAre("3", "4"));
    lines.captions[3] = "4";
    lines.captions[4] = "B";
    EXPECT_THAT(mqtt::GroupOptions(lines, 1), ::testing::ElementsAre("3", "B"));
    lines.captions[3] = "3";
    EXPECT_THAT(mqtt::GroupOptions(lines, 1), ::testing::ElementsAre("3", "B"));
    // Each option selects its own member.
    const auto options = mqtt::GroupOptions(lines, 1);
    EXPECT_EQ(
        mqtt::ParseMessage(kBase, std::string(kBase) + "/group/1/set", options[1], lines).command,
        Is(Action::Click, 4));
}

TEST(MqttTopics, GroupCaptionsMatchExactlyBeforeIgnoringCase) {
    mqtt::Lines lines = SampleLines();
    lines.captions[3] = "Fan";
    lines.captions[4] = "FAN";
    const std::string set = std::string(kBase) + "/group/1/set";
    EXPECT_EQ(mqtt::ParseMessage(kBase, set, "FAN", lines).command, Is(Action::Click, 4));
    EXPECT_EQ(mqtt::ParseMessage(kBase, set, "Fan", lines).command, Is(Action::Click, 3));
    // Two that match ignoring case: neither is taken.
    const auto both = mqtt::ParseMessage(kBase, set, "fan", lines);
    EXPECT_FALSE(both.command);
    EXPECT_THAT(both.refusal, ::testing::HasSubstr("has no member \"fan\""));
}

TEST(MqttTopics, AGroupWithNoMemberHighIsNone) {
    const mqtt::Lines lines = SampleLines();
    EXPECT_EQ(mqtt::GroupStatePayload(lines, 1, 0b0000'0000), "None");
    EXPECT_EQ(mqtt::GroupStatePayload(lines, 1, 0b1110'0111), "None");
    EXPECT_EQ(mqtt::GroupStatePayload(lines, 1, 0b0001'1000), "Left");
    EXPECT_EQ(mqtt::GroupStatePayload(lines, 2, 0b1100'0000), "6");
}

TEST(MqttTopics, SelectedOptionIsTheLowestHighMember) {
    const mqtt::Lines lines = SampleLines();
    EXPECT_EQ(mqtt::SelectedOption(lines, 1, 0b0000'1000), "Left");
    EXPECT_EQ(mqtt::SelectedOption(lines, 1, 0b0001'0000), "Right");
    EXPECT_EQ(mqtt::SelectedOption(lines, 1, 0b0001'1000), "Left");
    EXPECT_EQ(mqtt::SelectedOption(lines, 1, 0b1110'0111), "");
    EXPECT_EQ(mqtt::SelectedOption(lines, 2, 0b1000'0000), "7");
}

}  // namespace
}  // namespace ostrel::testing
