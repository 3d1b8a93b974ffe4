#include "mqtt/mqtt_discovery.h"

#include <algorithm>

#include "base/text.h"

namespace ostrel::mqtt {

namespace {

// A JSON object written field by field, in the order given.
class JsonObject {
public:
    JsonObject& Field(std::string_view name, std::string_view value) {
        return Raw(name, JsonString(value));
    }
    JsonObject& Raw(std::string_view name, std::string_view json) {
        m_text += m_text.empty() ? "{" : ",";
        m_text += JsonString(name) + ":" + std::string(json);
        return *this;
    }
    std::string Text() const { return m_text.empty() ? "{}" : m_text + "}"; }

private:
    std::string m_text;
};

std::string JsonArray(const std::vector<std::string>& items) {
    std::string text = "[";
    for (const std::string& item : items)
        text += (text.size() > 1 ? "," : "") + JsonString(item);
    return text + "]";
}

std::string NameOf(const Lines& lines, Bit bit) {
    const std::string_view caption = TrimBlanks(lines.captions[bit.index()]);
    return caption.empty() ? "Line " + std::to_string(bit.index()) : std::string(caption);
}

struct Builder {
    std::string_view prefix;
    std::string_view base;
    std::string node;
    std::string deviceJson;
    std::vector<RetainedMessage> messages;

    // The fields every entity has, for entity `object` of `component`.
    JsonObject Entity(std::string_view component, std::string_view object,
                      std::string_view name) const {
        JsonObject entity;
        entity.Field("name", name)
            .Field("unique_id", node + "_" + std::string(object) + "_" + std::string(component))
            .Field("availability_topic", StatusTopic(base))
            .Field("payload_available", "online")
            .Field("payload_not_available", "offline")
            .Raw("qos", "1")
            .Raw("device", deviceJson);
        return entity;
    }
    void Add(std::string_view component, std::string_view object, const JsonObject& entity) {
        messages.push_back({std::string(prefix) + "/" + std::string(component) + "/" + node + "/" +
                                std::string(object) + "/config",
                            entity.Text()});
    }
};

}  // namespace

std::string NodeIdFor(std::string_view baseTopic) {
    std::string node(baseTopic);
    for (char& c : node) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!kept)
            c = '_';
    }
    return node;
}

std::vector<RetainedMessage> DiscoveryConfigs(std::string_view prefix, std::string_view base,
                                              const Device& device, const Lines& lines,
                                              int pulseMs) {
    Builder builder{prefix, base, NodeIdFor(base), {}, {}};
    builder.deviceJson = JsonObject()
                             .Raw("identifiers", JsonArray({builder.node}))
                             .Field("name", device.name)
                             .Field("model", device.model)
                             .Field("manufacturer", "Ostrel")
                             .Field("sw_version", device.version)
                             .Text();
    for (std::size_t i = 0; i < kBitCount; ++i) {
        const Bit bit(i);
        const std::string object = "line" + std::to_string(i);
        const std::string name = NameOf(lines, bit);
        const BitMode mode = lines.modes[i];
        if (SwitchGroupOf(mode) >= 0)
            continue;
        if (mode == BitMode::ModeToggle) {
            builder.Add("switch", object,
                        builder.Entity("switch", object, name)
                            .Field("state_topic", LineStateTopic(base, bit))
                            .Field("command_topic", LineSetTopic(base, bit))
                            .Field("payload_on", "ON")
                            .Field("payload_off", "OFF")
                            .Field("state_on", "ON")
                            .Field("state_off", "OFF"));
            continue;
        }
        if (mode == BitMode::ModeMomentary || mode == BitMode::ModeLatched) {
            builder.Add("button", object,
                        builder.Entity("button", object, name)
                            .Field("command_topic", LineSetTopic(base, bit))
                            .Field("payload_press", "PULSE " + std::to_string(pulseMs)));
        }
        builder.Add("binary_sensor", object,
                    builder.Entity("binary_sensor", object, name)
                        .Field("state_topic", LineStateTopic(base, bit))
                        .Field("payload_on", "ON")
                        .Field("payload_off", "OFF"));
    }
    for (int group = 1; group <= kGroupCount; ++group) {
        if (GroupMembers(lines, group).empty())
            continue;
        const std::string object = "group" + std::to_string(group);
        builder.Add("select", object,
                    builder.Entity("select", object, "Group " + std::to_string(group))
                        .Field("state_topic", GroupStateTopic(base, group))
                        .Field("command_topic", GroupSetTopic(base, group))
                        .Raw("options", JsonArray(GroupOptions(lines, group))));
    }
    std::sort(builder.messages.begin(), builder.messages.end(),
              [](const RetainedMessage& a, const RetainedMessage& b) { return a.topic < b.topic; });
    return builder.messages;
}

bool IsConfigTopicOf(std::string_view prefix, std::string_view node, std::string_view topic) {
    // <prefix>/<component>/<node>/<object>/config
    if (topic.size() <= prefix.size() + 1 || topic.substr(0, prefix.size()) != prefix ||
        topic[prefix.size()] != '/')
        return false;
    std::string_view rest = topic.substr(prefix.size() + 1);
    std::vector<std::string_view> levels;
    for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos;) {
        levels.push_back(rest.substr(0, slash));
        rest.remove_prefix(slash + 1);
    }
    levels.push_back(rest);
    return levels.size() == 4 && levels[1] == node && levels[3] == "config" && !levels[0].empty() &&
           !levels[2].empty();
}

}  // namespace ostrel::mqtt
