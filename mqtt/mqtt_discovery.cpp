#include "mqtt/mqtt_discovery.h"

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

constexpr const char* kPlatforms[] = {"binary_sensor", "button", "select", "switch"};

// The components, in line order then group order.
class Components {
public:
    explicit Components(std::string node) : m_node(std::move(node)) {}

    // The fields every component has, for entity `object` of `platform`.
    JsonObject Entity(std::string_view platform, std::string_view object,
                      std::string_view name) const {
        JsonObject entity;
        entity.Field("p", platform)
            .Field("name", name)
            .Field("unique_id", m_node + "_" + std::string(object) + "_" + std::string(platform))
            .Field("default_entity_id",
                   std::string(platform) + "." + m_node + "_" + std::string(object));
        return entity;
    }
    void Add(std::string_view platform, std::string_view object, const JsonObject& entity) {
        m_all.Raw(std::string(object) + "_" + std::string(platform), entity.Text());
    }
    std::string Text() const { return m_all.Text(); }

private:
    std::string m_node;
    JsonObject m_all;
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

RetainedMessage DeviceConfig(std::string_view prefix, std::string_view base, const Device& device,
                             const Lines& lines) {
    Components components(device.node);
    for (std::size_t i = 0; i < kBitCount; ++i) {
        const Bit bit(i);
        const std::string object = "line" + std::to_string(i);
        const std::string name = NameOf(lines, bit);
        const BitMode mode = lines.modes[i];
        if (SwitchGroupOf(mode) >= 0)
            continue;
        if (mode == BitMode::ModeToggle) {
            components.Add("switch", object,
                           components.Entity("switch", object, name)
                               .Field("state_topic", LineStateTopic(base, bit))
                               .Field("command_topic", LineSetTopic(base, bit))
                               .Field("payload_on", "ON")
                               .Field("payload_off", "OFF")
                               .Field("state_on", "ON")
                               .Field("state_off", "OFF"));
            continue;
        }
        const bool pressable = mode == BitMode::ModeMomentary || mode == BitMode::ModeLatched;
        if (pressable) {
            components.Add("button", object,
                           components.Entity("button", object, name)
                               .Field("command_topic", LineSetTopic(base, bit))
                               .Field("payload_press", "PULSE"));
        }
        components.Add(
            "binary_sensor", object,
            components.Entity("binary_sensor", object, pressable ? name + " indicator" : name)
                .Field("state_topic", LineStateTopic(base, bit))
                .Field("payload_on", "ON")
                .Field("payload_off", "OFF"));
    }
    for (int group = 1; group <= kGroupCount; ++group) {
        if (GroupMembers(lines, group).empty())
            continue;
        const std::string object = "group" + std::to_string(group);
        components.Add("select", object,
                       components.Entity("select", object, "Group " + std::to_string(group))
                           .Field("state_topic", GroupStateTopic(base, group))
                           .Field("command_topic", GroupSetTopic(base, group))
                           .Raw("options", JsonArray(GroupOptions(lines, group))));
    }
    const std::string payload =
        JsonObject()
            .Raw("dev", JsonObject()
                            .Raw("ids", JsonArray({device.node}))
                            .Field("name", device.name)
                            .Field("mdl", device.model)
                            .Field("mf", "Ostrel")
                            .Field("sw", device.version)
                            .Text())
            .Raw("o", JsonObject().Field("name", "Ostrel").Field("sw", device.version).Text())
            .Field("availability_topic", StatusTopic(base))
            .Field("payload_available", "online")
            .Field("payload_not_available", "offline")
            .Raw("qos", "1")
            .Raw("cmps", components.Text())
            .Text();
    return {std::string(prefix) + "/device/" + device.node + "/config", payload};
}

std::vector<std::string> EarlierConfigTopics(std::string_view prefix, std::string_view node) {
    const std::string start = std::string(prefix) + "/";
    const std::string middle = "/" + std::string(node) + "/";
    std::vector<std::string> topics;
    for (const char* platform : kPlatforms) {
        const bool group = std::string_view(platform) == "select";
        const int count = group ? kGroupCount : static_cast<int>(kBitCount);
        for (int n = group ? 1 : 0; n < (group ? count + 1 : count); ++n) {
            topics.push_back(start + platform + middle + (group ? "group" : "line") +
                             std::to_string(n) + "/config");
        }
    }
    topics.push_back(start + "device/" + std::string(node) + "/config");
    return topics;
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
