#pragma once
// Home Assistant's MQTT discovery for one instance: a device, and one entity
// per line by its mode, each a retained config message on
// <prefix>/<component>/<node>/<object>/config:
//   none (and any mode without an action)  binary_sensor  line<N>
//   toggle                                 switch         line<N>
//   momentary, latched                     button         line<N> (presses PULSE <pulse_ms>)
//                                          binary_sensor  line<N> (its indicator)
//   switch group g                         select         group<g> (the options of
//                                                         GroupOptions, once per group)
// The node is the base topic made a topic level ("ostrel/parport0" ->
// "ostrel_parport0"), so the unique_id "<node>_<object>_<component>"
// stays the same across restarts for as long as the base topic does, and two
// instances never share one. Every entity names the availability topic.

#include <string>
#include <string_view>
#include <vector>

#include "mqtt/mqtt_topics.h"

namespace ostrel::mqtt {

struct Device {
    std::string name;     // "Ostrel simulated888"
    std::string model;    // the port ("simulated port 888")
    std::string version;  // the program's version
};

// The node id for `baseTopic`: every character outside [A-Za-z0-9_-]
// becomes "_".
std::string NodeIdFor(std::string_view baseTopic);

// The config messages for `lines`, ordered by topic.
std::vector<RetainedMessage> DiscoveryConfigs(std::string_view prefix, std::string_view base,
                                              const Device& device, const Lines& lines,
                                              int pulseMs);

// Whether `topic` is a config topic of `node` under `prefix`
// (<prefix>/<component>/<node>/<object>/config).
bool IsConfigTopicOf(std::string_view prefix, std::string_view node, std::string_view topic);

}  // namespace ostrel::mqtt
