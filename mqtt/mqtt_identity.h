#pragma once
// Who an instance is on the broker and to Home Assistant, so that a fleet of
// boxes on one broker is a fleet of devices and not one device fighting
// itself:
//   base topic  ostrel/<host>/<instance>   (base_topic as given, when set)
//   client id   ostrel-<host>-<instance>   (client_id as given, when set)
//   node id     ostrel_<machine>_<instance>, with the base topic and a short
//               hash of it in place of the instance when base_topic is set
// <host> is HostLabel() of the host name, <instance> the port's stable id,
// <machine> the first 12 hex digits of the machine's application-specific id
// (machine_id.h): the node, and with it every unique_id, stays the same when
// the host is renamed and differs between machines. Plain C++.

#include <optional>
#include <string>
#include <string_view>

#include "mqtt/mqtt_config.h"

namespace ostrel::mqtt {

// The first label of `hostName`, lowercased, every character outside
// [a-z0-9-] written "_"; "localhost" for an empty name.
std::string HostLabel(std::string_view hostName);

struct Identity {
    std::string baseTopic;
    std::string clientId;
    std::string node;
    bool operator==(const Identity&) const = default;
};

// The identity of instance `instance` (a port id) on the machine whose
// application-specific id is `machine` (32 hex digits) and whose host label is
// `host`, under `config`.
Identity IdentityFor(const Config& config, std::string_view host, std::string_view machine,
                     std::string_view instance);

// What an instance remembers having published under, to clean it up once
// when that changes.
struct Published {
    std::string baseTopic;
    std::string node;
    bool operator==(const Published&) const = default;
};

// What an earlier version published under, which remembered nothing: the
// base topic ostrel/<instance> (or base_topic) and the node made from it.
Published EarlierDefault(const Config& config, std::string_view instance);

// The remembered text ("base_topic = ...\nnode = ...\n") and back; a text
// that is not such gives none.
std::string PublishedText(const Published& published);
std::optional<Published> ParsePublished(std::string_view text);

}  // namespace ostrel::mqtt
