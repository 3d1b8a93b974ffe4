// Home Assistant discovery: one device-based config with a component per
// line by its mode, the fields Home Assistant reads, names distinct within
// the device, and the topics an earlier version used. (The broker test
// parses the config as JSON.)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mqtt/mqtt_discovery.h"

namespace ostrel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

mqtt::Lines LinesWithModes(std::array<int, kBitCount> modes) {
    mqtt::Lines lines;
    for (std::size_t i = 0; i < kBitCount; ++i) {
        lines.modes[i] = static_cast<BitMode>(modes[i]);
        lines.captions[i] = "B" + std::to_string(i);
    }
    return lines;
}

const mqtt::Device kDevice{"ostrel_0123456789ab_simulated888", "Ostrel simulated888 on box1",
                           "simulated port 888", "1.0"};

// The component `key` of the config's "cmps", as written.
std::string Component(const std::string& payload, const std::string& key) {
    const auto start = payload.find("\"" + key + "\":{");
    if (start == std::string::npos)
        return {};
    return payload.substr(start, payload.find('}', start) - start + 1);
}

TEST(MqttDiscovery, OneDeviceConfigWithAComponentPerEntity) {
    // none, toggle, momentary, latched, group 1 (4, 5), a bad mode 9, group 4 (7).
    const auto config = mqtt::DeviceConfig("homeassistant", "ostrel/box1/simulated888", kDevice,
                                           LinesWithModes({0, 1, 2, 3, 4, 4, 9, 7}));
    EXPECT_EQ(config.topic, "homeassistant/device/ostrel_0123456789ab_simulated888/config");
    const std::string& p = config.payload;
    EXPECT_THAT(p, HasSubstr("\"dev\":{\"ids\":[\"ostrel_0123456789ab_simulated888\"],"
                             "\"name\":\"Ostrel simulated888 on box1\",\"mdl\":\"simulated port "
                             "888\",\"mf\":\"Ostrel\",\"sw\":\"1.0\"}"));
    EXPECT_THAT(p, HasSubstr("\"o\":{\"name\":\"Ostrel\",\"sw\":\"1.0\"}"));
    EXPECT_THAT(p, HasSubstr("\"availability_topic\":\"ostrel/box1/simulated888/status\""));
    EXPECT_THAT(p, Not(HasSubstr("object_id")));
    struct Row {
        const char* what;
        const char* key;
        std::vector<std::string> fields;
    };
    const std::string node = "ostrel_0123456789ab_simulated888";
    const Row rows[] = {
        {"a line without action is a sensor",
         "line0_binary_sensor",
         {"\"p\":\"binary_sensor\"", "\"name\":\"B0\"",
          "\"state_topic\":\"ostrel/box1/simulated888/line/0/state\""}},
        {"a toggle line is a switch",
         "line1_switch",
         {"\"p\":\"switch\"", "\"unique_id\":\"" + node + "_line1_switch\"",
          "\"default_entity_id\":\"switch." + node + "_line1\"",
          "\"command_topic\":\"ostrel/box1/simulated888/line/1/set\"", "\"payload_on\":\"ON\""}},
        {"a momentary line is a button that pulses",
         "line2_button",
         {"\"p\":\"button\"", "\"name\":\"B2\"", "\"payload_press\":\"PULSE\"",
          "\"default_entity_id\":\"button." + node + "_line2\""}},
        {"and its indicator, named apart",
         "line2_binary_sensor",
         {"\"name\":\"B2 indicator\"", "\"unique_id\":\"" + node + "_line2_binary_sensor\""}},
        {"a latched line is a button too", "line3_button", {"\"payload_press\":\"PULSE\""}},
        {"a bad mode is a sensor", "line6_binary_sensor", {"\"name\":\"B6\""}},
        {"a switch group is a select",
         "group1_select",
         {"\"p\":\"select\"", "\"options\":[\"B4\",\"B5\"]",
          "\"state_topic\":\"ostrel/box1/simulated888/group/1/state\""}},
        {"every group with members", "group4_select", {"\"options\":[\"B7\"]"}},
    };
    for (const Row& row : rows) {
        const std::string component = Component(p, row.key);
        ASSERT_FALSE(component.empty()) << row.what;
        for (const std::string& field : row.fields)
            EXPECT_THAT(component, HasSubstr(field)) << row.what;
    }
    // Nothing else: no switch for a momentary line, no member of a group alone.
    for (const char* absent : {"line2_switch", "line4_binary_sensor", "line5_binary_sensor",
                               "group2_select", "line7_binary_sensor"})
        EXPECT_EQ(Component(p, absent), "") << absent;
}

TEST(MqttDiscovery, CaptionsChangeNamesNotIds) {
    const mqtt::Lines lines = LinesWithModes({1, 1, 1, 1, 1, 1, 1, 1});
    mqtt::Lines renamed = lines;
    renamed.captions[0] = "Other \"quoted\"";
    const auto first = mqtt::DeviceConfig("ha", "house/relays", kDevice, lines);
    const auto second = mqtt::DeviceConfig("ha", "house/relays", kDevice, renamed);
    EXPECT_EQ(first.topic, second.topic);
    EXPECT_THAT(Component(second.payload, "line0_switch"),
                HasSubstr("\"name\":\"Other \\\"quoted\\\"\""));
    for (const auto* config : {&first, &second}) {
        EXPECT_THAT(Component(config->payload, "line0_switch"),
                    HasSubstr("\"unique_id\":\"ostrel_0123456789ab_simulated888_line0_switch\""));
    }
}

TEST(MqttDiscovery, TheTopicsAnEarlierVersionUsed) {
    const auto topics = mqtt::EarlierConfigTopics("ha", "ostrel_parport0");
    for (const char* topic :
         {"ha/switch/ostrel_parport0/line0/config", "ha/button/ostrel_parport0/line7/config",
          "ha/binary_sensor/ostrel_parport0/line3/config",
          "ha/select/ostrel_parport0/group1/config", "ha/select/ostrel_parport0/group4/config",
          "ha/device/ostrel_parport0/config"})
        EXPECT_NE(std::find(topics.begin(), topics.end(), topic), topics.end()) << topic;
    EXPECT_EQ(std::find(topics.begin(), topics.end(), "ha/select/ostrel_parport0/group0/config"),
              topics.end());
    EXPECT_EQ(topics.size(), 3 * kBitCount + 4 + 1);
    EXPECT_EQ(mqtt::NodeIdFor("a/b c.d-e_f"), "a_b_c_d-e_f");
}

TEST(MqttDiscovery, ConfigTopicsOfANode) {
    EXPECT_TRUE(mqtt::IsConfigTopicOf("ha", "n1", "ha/switch/n1/line0/config"));
    EXPECT_FALSE(mqtt::IsConfigTopicOf("ha", "n1", "ha/switch/n2/line0/config"));
    EXPECT_FALSE(mqtt::IsConfigTopicOf("ha", "n1", "ha/switch/n1/line0/state"));
    EXPECT_FALSE(mqtt::IsConfigTopicOf("ha", "n1", "ha/switch/n1/config"));
    EXPECT_FALSE(mqtt::IsConfigTopicOf("ha", "n1", "hb/switch/n1/line0/config"));
    EXPECT_FALSE(mqtt::IsConfigTopicOf("ha", "n1", "ha"));
}

}  // namespace
}  // namespace ostrel::testing
