// Home Assistant discovery: which entities each mode gives, where their
// configs go, the ids that stay the same, and JSON strings that survive any
// caption. (The broker test parses every config as JSON.)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mqtt/mqtt_discovery.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

mqtt::Lines LinesWithModes(std::array<int, kBitCount> modes) {
    mqtt::Lines lines;
    for (std::size_t i = 0; i < kBitCount; ++i) {
        lines.modes[i] = static_cast<BitMode>(modes[i]);
        lines.captions[i] = "B" + std::to_string(i);
    }
    return lines;
}

std::vector<std::string> TopicsOf(const std::vector<mqtt::RetainedMessage>& messages) {
    std::vector<std::string> topics;
    for (const auto& message : messages)
        topics.push_back(message.topic);
    return topics;
}

const mqtt::Device kDevice{"Ostrel simulated888", "simulated port 888", "1.0"};

TEST(MqttDiscovery, OneEntityPerLineByItsMode) {
    // none, toggle, momentary, latched, group 1 (4, 5), a bad mode 9, group 4 (7).
    const auto configs = mqtt::DiscoveryConfigs("homeassistant", "ostrel/simulated888", kDevice,
                                                LinesWithModes({0, 1, 2, 3, 4, 4, 9, 7}), 500);
    EXPECT_THAT(TopicsOf(configs),
                ElementsAre("homeassistant/binary_sensor/ostrel_simulated888/line0/config",
                            "homeassistant/binary_sensor/ostrel_simulated888/line2/config",
                            "homeassistant/binary_sensor/ostrel_simulated888/line3/config",
                            "homeassistant/binary_sensor/ostrel_simulated888/line6/config",
                            "homeassistant/button/ostrel_simulated888/line2/config",
                            "homeassistant/button/ostrel_simulated888/line3/config",
                            "homeassistant/select/ostrel_simulated888/group1/config",
                            "homeassistant/select/ostrel_simulated888/group4/config",
                            "homeassistant/switch/ostrel_simulated888/line1/config"));
    const auto payload = [&](const std::string& topic) {
        for (const auto& config : configs) {
            if (config.topic == "homeassistant/" + topic + "/config")
                return config.payload;
        }
        return std::string();
    };
    const std::string button = payload("button/ostrel_simulated888/line2");
    EXPECT_THAT(button, HasSubstr("\"payload_press\":\"PULSE 500\""));
    EXPECT_THAT(button, HasSubstr("\"command_topic\":\"ostrel/simulated888/line/2/set\""));
    EXPECT_THAT(button, HasSubstr("\"unique_id\":\"ostrel_simulated888_line2_button\""));
    EXPECT_THAT(payload("binary_sensor/ostrel_simulated888/line2"),
                HasSubstr("\"state_topic\":\"ostrel/simulated888/line/2/state\""));
    EXPECT_THAT(payload("select/ostrel_simulated888/group1"),
                HasSubstr("\"options\":[\"B4\",\"B5\"]"));
    EXPECT_THAT(payload("switch/ostrel_simulated888/line1"),
                HasSubstr("\"availability_topic\":\"ostrel/simulated888/status\""));
    EXPECT_THAT(payload("switch/ostrel_simulated888/line1"),
                HasSubstr("\"device\":{\"identifiers\":[\"ostrel_simulated888\"],\"name\":\"Ostrel "
                          "simulated888\",\"model\":\"simulated port 888\",\"manufacturer\":"
                          "\"Ostrel\",\"sw_version\":\"1.0\"}"));
}

TEST(MqttDiscovery, IdsDependOnTheBaseTopicAlone) {
    const mqtt::Lines lines = LinesWithModes({1, 1, 1, 1, 1, 1, 1, 1});
    const auto first = mqtt::DiscoveryConfigs("ha", "house/relays", kDevice, lines, 500);
    mqtt::Lines renamed = lines;
    renamed.captions[0] = "Other";
    const auto second = mqtt::DiscoveryConfigs("ha", "house/relays", kDevice, renamed, 500);
    EXPECT_EQ(TopicsOf(first), TopicsOf(second));
    EXPECT_THAT(first[0].payload, HasSubstr("\"unique_id\":\"house_relays_line0_switch\""));
    EXPECT_THAT(second[0].payload, HasSubstr("\"unique_id\":\"house_relays_line0_switch\""));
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
