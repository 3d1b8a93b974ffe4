// Who an instance is on the broker: the host's label, the default base
// topic and client id per machine, node ids that follow the machine and not
// the host name, and what is remembered of an earlier run.

#include "mqtt/mqtt_identity.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::testing {

using namespace ostrel::mqtt;

namespace {

constexpr const char* kMachineA = "0123456789abcdef0123456789abcdef";
constexpr const char* kMachineB = "fedcba9876543210fedcba9876543210";

TEST(MqttIdentity, HostLabelIsTheFirstLabelMadeATopicLevel) {
    struct Row {
        const char* what;
        const char* host;
        const char* label;
    };
    const Row rows[] = {
        {"a plain name", "box1", "box1"},
        {"the first label of a full name", "Box1.lan.example", "box1"},
        {"capitals lowered", "KITCHEN-Pi", "kitchen-pi"},
        {"what a topic should not hold", "a b+c#d/e_f", "a_b_c_d_e_f"},
        {"no UTF-8 in a topic level", "k\xC3\xBChl", "k__hl"},
        {"no name", "", "localhost"},
        {"a name that starts with a dot", ".lan", "localhost"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(HostLabel(row.host), row.label) << row.what;
}

TEST(MqttIdentity, EachMachineIsItsOwnDevice) {
    const Config defaults;
    const Identity a = IdentityFor(defaults, "box1", kMachineA, "simulated888");
    EXPECT_EQ(a, (Identity{"ostrel/box1/simulated888", "ostrel-box1-simulated888",
                           "ostrel_0123456789ab_simulated888"}));
    struct Row {
        const char* what;
        const char* host;
        const char* machine;
        const char* instance;
        bool sameTopic;
        bool sameNode;
    };
    const Row rows[] = {
        {"another machine", "box2", kMachineB, "simulated888", false, false},
        {"a cloned machine under another name", "box2", kMachineA, "simulated888", false, true},
        {"the same machine renamed", "pantry", kMachineA, "simulated888", false, true},
        {"another instance on it", "box1", kMachineA, "parport0", false, false},
    };
    for (const Row& row : rows) {
        const Identity other = IdentityFor(defaults, row.host, row.machine, row.instance);
        EXPECT_EQ(other.baseTopic == a.baseTopic, row.sameTopic) << row.what;
        EXPECT_EQ(other.clientId == a.clientId, row.sameTopic) << row.what;
        EXPECT_EQ(other.node == a.node, row.sameNode) << row.what;
    }
}

TEST(MqttIdentity, AnExplicitTopicAndClientIdAreUsedAsGiven) {
    Config config;
    config.baseTopic = "house/relays";
    config.clientId = "relay-box";
    const Identity given = IdentityFor(config, "box1", kMachineA, "parport0");
    EXPECT_EQ(given.baseTopic, "house/relays");
    EXPECT_EQ(given.clientId, "relay-box");
    EXPECT_EQ(given.node.rfind("ostrel_0123456789ab_house_relays_", 0), 0u) << given.node;
    // Two topics that read alike as a node id keep their own ids.
    Config alike = config;
    alike.baseTopic = "house_relays";
    EXPECT_NE(IdentityFor(alike, "box1", kMachineA, "parport0").node, given.node);
    // And the topic, not the instance, names the node: stable across ports.
    EXPECT_EQ(IdentityFor(config, "box1", kMachineA, "gpiochip0").node, given.node);
}

TEST(MqttIdentity, WhatWasPublishedIsRememberedAndRead) {
    const Published published{"ostrel/box1/parport0", "ostrel_0123456789ab_parport0"};
    EXPECT_EQ(ParsePublished(PublishedText(published)), published);
    EXPECT_EQ(ParsePublished(""), std::nullopt);
    EXPECT_EQ(ParsePublished("base_topic = a\n"), std::nullopt);
    EXPECT_EQ(ParsePublished("garbage\0\n"), std::nullopt);
    // An earlier version remembered nothing: its default is assumed.
    EXPECT_EQ(EarlierDefault(Config{}, "parport0"),
              (Published{"ostrel/parport0", "ostrel_parport0"}));
    Config config;
    config.baseTopic = "house/relays";
    EXPECT_EQ(EarlierDefault(config, "parport0"), (Published{"house/relays", "house_relays"}));
}

}  // namespace
}  // namespace ostrel::testing
