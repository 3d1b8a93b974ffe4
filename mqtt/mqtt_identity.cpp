#include "mqtt/mqtt_identity.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "base/text.h"
#include "mqtt/mqtt_discovery.h"

namespace ostrel::mqtt {

namespace {

// FNV-1a: a short, stable hash that tells two base topics apart whose node
// ids would otherwise be one ("a/b" and "a_b").
std::string ShortHash(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash));
    return hex;
}

}  // namespace

std::string HostLabel(std::string_view hostName) {
    const std::string_view first = hostName.substr(0, hostName.find('.'));
    if (first.empty())
        return "localhost";
    std::string label;
    for (const char c : first) {
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        const bool kept =
            (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '-';
        label += kept ? lower : '_';
    }
    return label;
}

Identity IdentityFor(const Config& config, std::string_view host, std::string_view machine,
                     std::string_view instance) {
    Identity identity;
    const std::string hostText(host);
    const std::string instanceText(instance);
    identity.baseTopic =
        !config.baseTopic.empty() ? config.baseTopic : "ostrel/" + hostText + "/" + instanceText;
    identity.clientId =
        !config.clientId.empty() ? config.clientId : "ostrel-" + hostText + "-" + instanceText;
    const std::string machinePart = "ostrel_" + std::string(machine.substr(0, 12)) + "_";
    identity.node = config.baseTopic.empty() ? machinePart + NodeIdFor(instance)
                                             : machinePart + NodeIdFor(config.baseTopic) + "_" +
                                                   ShortHash(config.baseTopic);
    return identity;
}

Published EarlierDefault(const Config& config, std::string_view instance) {
    const std::string base =
        !config.baseTopic.empty() ? config.baseTopic : "ostrel/" + std::string(instance);
    return {base, NodeIdFor(base)};
}

std::string PublishedText(const Published& published) {
    return "base_topic = " + published.baseTopic + "\nnode = " + published.node + "\n";
}

std::optional<Published> ParsePublished(std::string_view text) {
    Published published;
    bool base = false;
    bool node = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = TrimBlanks(line.substr(0, equals));
        const std::string_view value = TrimBlanks(line.substr(equals + 1));
        if (key == "base_topic") {
            published.baseTopic = value;
            base = !value.empty();
        } else if (key == "node") {
            published.node = value;
            node = !value.empty();
        }
    }
    if (!base || !node)
        return std::nullopt;
    return published;
}

}  // namespace ostrel::mqtt
