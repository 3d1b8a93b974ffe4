#pragma once
// Home Assistant's MQTT discovery for one instance: one retained
// device-based config on <prefix>/device/<node>/config, holding the device
// (what the hardware is), the origin (this program), the availability all
// entities share, and one component per entity, by each line's mode:
//   none (and any mode without an action)  binary_sensor  line<N>
//   toggle                                 switch         line<N>
//   momentary, latched                     button         line<N> (presses PULSE)
//                                          binary_sensor  line<N> (its indicator)
//   switch group g                         select         group<g> (the options of
//                                                         GroupOptions, once per group)
// Every component has a unique_id "<node>_<object>_<platform>" and a
// default_entity_id "<platform>.<node>_<object>", which stay the same for as
// long as the node does (mqtt_identity.h); names are distinct within the
// device (a button and its indicator are "Horn" and "Horn indicator").

#include <string>
#include <string_view>
#include <vector>

#include "mqtt/mqtt_topics.h"

namespace ostrel::mqtt {

struct Device {
    std::string node;     // the node id: the device's identifier
    std::string name;     // "Ostrel simulated888 on box1"
    std::string model;    // what the hardware is ("USB relay board X (2 relays)")
    std::string version;  // the program's version
};

// The node id an earlier version derived from `baseTopic` alone: every
// character outside [A-Za-z0-9_-] becomes "_".
std::string NodeIdFor(std::string_view baseTopic);

// The device-based config for `lines`.
RetainedMessage DeviceConfig(std::string_view prefix, std::string_view base, const Device& device,
                             const Lines& lines);

// Where an earlier version kept a single-component config of `node`'s
// entities: <prefix>/<platform>/<node>/<object>/config for every platform and
// object it used, and the device-based config's own topic.
std::vector<std::string> EarlierConfigTopics(std::string_view prefix, std::string_view node);

// Whether `topic` is a single-component config topic of `node` under
// `prefix` (<prefix>/<component>/<node>/<object>/config).
bool IsConfigTopicOf(std::string_view prefix, std::string_view node, std::string_view topic);

// What Home Assistant is sent on a single-component config topic before it
// is emptied, so that its entity moves into the device-based config.
inline constexpr const char* kMigrateDiscovery = "{\"migrate_discovery\":true}";

}  // namespace ostrel::mqtt
