#include "mqtt/mqtt_bridge.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "mqtt/machine_state.h"
#include "mqtt/mqtt_identity.h"

namespace ostrel {

namespace {

// Home Assistant's advice for answering its birth: wait a moment, at random,
// so that a fleet does not answer all at once.
constexpr int kBirthDelayMinMs = 500;
constexpr int kBirthDelayMaxMs = 2500;

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

}  // namespace

MqttBridge::MqttBridge(mqtt::Config config, ProgramControl& program, Guard guard, Log log,
                       QObject* parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_target(program),
      m_guard(std::move(guard)),
      m_log(log ? std::move(log) : Log([](const std::string& line) {
          std::fprintf(stderr, "%s: MQTT: %s\n", qPrintable(QCoreApplication::applicationName()),
                       line.c_str());
      })),
      m_connection(m_config,
                   {[this] { Connected(); }, [this](bool was) { Lost(was); },
                    [this](const mqtt::IncomingMessage& message) { Message(message); }},
                   m_log) {
    m_birth.setSingleShot(true);
    connect(&m_birth, &QTimer::timeout, this, [this] {
        if (m_stopped || !m_connection.isConnected())
            return;
        m_snapshot = Take();
        PublishDiscovery(true);
        PublishStates(true);
    });
}

MqttBridge::~MqttBridge() {
    Stop();
}

MqttBridge::Snapshot MqttBridge::Take() const {
    Snapshot now;
    now.port = m_target.portDescription();
    now.portId = m_target.portId();
    for (std::size_t i = 0; i < kBitCount; ++i) {
        now.lines.modes[i] = m_target.mode(i);
        now.lines.captions[i] = m_target.caption(i);
    }
    now.levels = m_target.lastLevels();
    now.indicators = m_target.indicators();
    return now;
}

void MqttBridge::Start() {
    if (m_started || m_stopped)
        return;
    m_started = true;
    m_snapshot = Take();
    Open();
}

void MqttBridge::Open() {
    if (m_machine.empty()) {
        m_machine = mqtt::MachineAppId(mqtt::StateFolder(m_config.stateHome),
                                       [this](const std::string& line) { Say(line); });
    }
    m_instance = m_snapshot.portId;
    const mqtt::Identity identity =
        mqtt::IdentityFor(m_config, mqtt::HostLabel(HostName()), m_machine, m_instance);
    m_base = identity.baseTopic;
    m_node = identity.node;
    m_published.clear();
    m_discovery.reset();
    m_cleanedUp = false;
    m_connection.Open(identity.clientId, mqtt::StatusTopic(m_base));
}

void MqttBridge::CleanUpEarlier() {
    // Remembered per instance, in the state folder; without one nothing is
    // known of earlier runs.
    const std::string folder = mqtt::StateFolder(m_config.stateHome);
    if (m_cleanedUp || folder.empty())
        return;
    m_cleanedUp = true;
    const std::string file = "mqtt-" + mqtt::NodeIdFor(m_instance) + ".published";
    const auto text = mqtt::ReadStateFile(folder, file);
    std::optional<mqtt::Published> earlier = text ? mqtt::ParsePublished(*text) : std::nullopt;
    if (!earlier)
        earlier = mqtt::EarlierDefault(m_config, m_instance);
    const mqtt::Published now{m_base, m_node};
    if (*earlier == now)
        return;
    if (earlier->baseTopic != m_base) {
        PublishEmpty(mqtt::StatusTopic(earlier->baseTopic));
        for (std::size_t i = 0; i < kBitCount; ++i)
            PublishEmpty(mqtt::LineStateTopic(earlier->baseTopic, i));
        for (int group = 1; group <= mqtt::kGroupCount; ++group)
            PublishEmpty(mqtt::GroupStateTopic(earlier->baseTopic, group));
    }
    if (earlier->node != m_node && m_config.discovery) {
        for (const std::string& topic :
             mqtt::EarlierConfigTopics(m_config.discoveryPrefix, earlier->node))
            PublishEmpty(topic);
    }
    if (mqtt::WriteStateFile(folder, file, mqtt::PublishedText(now),
                             [this](const std::string& line) { Say(line); })) {
        Say("emptied what this box published earlier under " + earlier->baseTopic +
            " (Home Assistant node " + earlier->node + "); it is now " + m_base + " (node " +
            m_node + ")");
    }
}

void MqttBridge::PublishEmpty(const std::string& topic) {
    m_connection.Publish(topic, "");
    m_published.erase(topic);
}

void MqttBridge::Say(const std::string& line) {
    m_log(line);
}

void MqttBridge::Connected() {
    Say("connected to the broker " + m_connection.brokerName() + ", base topic " + m_base);
    for (const std::string& pattern : {m_base + "/line/+/set", m_base + "/group/+/set"})
        m_connection.Subscribe(pattern);
    if (m_config.discovery) {
        // Single-component configs the broker keeps under this node from an
        // earlier run, to be migrated into the device-based one.
        m_connection.Subscribe(m_config.discoveryPrefix + "/status");
        m_connection.Subscribe(m_config.discoveryPrefix + "/+/" + m_node + "/+/config");
    }
    // The broker may have lost what it held (a restart without persistence).
    m_published.clear();
    m_snapshot = Take();
    CleanUpEarlier();
    Publish(mqtt::StatusTopic(m_base), "online");
    PublishDiscovery(true);
    PublishStates(true);
}

void MqttBridge::Lost(bool wasConnected) {
    if (wasConnected && !m_stopped)
        ReleaseHolds();
}

void MqttBridge::Publish(const std::string& topic, const std::string& payload) {
    if (!m_connection.isConnected())
        return;
    m_connection.Publish(topic, payload);
    if (payload.empty())
        m_published.erase(topic);
    else
        m_published[topic] = payload;
}

void MqttBridge::PublishStates(bool all) {
    const auto changed = [&](const std::string& topic, const std::string& payload) {
        const auto it = m_published.find(topic);
        return all || it == m_published.end() || it->second != payload;
    };
    for (std::size_t i = 0; i < kBitCount; ++i) {
        const std::string topic = mqtt::LineStateTopic(m_base, i);
        const std::string payload = m_snapshot.indicators[i] == 1 ? "ON" : "OFF";
        if (changed(topic, payload))
            Publish(topic, payload);
    }
    for (int group = 1; group <= mqtt::kGroupCount; ++group) {
        const std::string topic = mqtt::GroupStateTopic(m_base, group);
        if (mqtt::GroupMembers(m_snapshot.lines, group).empty()) {
            // A group that has gone keeps no state behind.
            if (m_published.count(topic) != 0 || all)
                Publish(topic, "");
            continue;
        }
        const std::string payload =
            mqtt::GroupStatePayload(m_snapshot.lines, group, m_snapshot.levels);
        if (changed(topic, payload))
            Publish(topic, payload);
    }
}

mqtt::RetainedMessage MqttBridge::DeviceConfig() const {
    const mqtt::Device device{m_node, "Ostrel " + m_instance + " on " + HostName(), m_snapshot.port,
                              OSTREL_VERSION};
    return mqtt::DeviceConfig(m_config.discoveryPrefix, m_base, device, m_snapshot.lines);
}

void MqttBridge::PublishDiscovery(bool all) {
    if (!m_config.discovery)
        return;
    mqtt::RetainedMessage config = DeviceConfig();
    if (all || !m_discovery || *m_discovery != config)
        Publish(config.topic, config.payload);
    m_discovery = std::move(config);
}

void MqttBridge::NotifyChanged() {
    if (!m_started || m_stopped)
        return;
    Snapshot now = Take();
    if (now.port.empty())
        return;  // the port has been let go
    if (now.portId != m_instance) {
        // Another port, another instance: its own base topic and last will.
        m_connection.Close("offline");
        m_snapshot = std::move(now);
        Open();
        return;
    }
    const bool linesChanged = now.lines != m_snapshot.lines || now.port != m_snapshot.port;
    m_snapshot = std::move(now);
    if (!m_connection.isConnected())
        return;
    if (linesChanged)
        PublishDiscovery(false);
    PublishStates(false);
}

void MqttBridge::Message(const mqtt::IncomingMessage& message) {
    if (m_stopped)
        return;
    const std::string& topic = message.topic;
    const std::string& payload = message.payload;
    if (m_config.discovery) {
        if (topic == m_config.discoveryPrefix + "/status") {
            // Home Assistant has (re)started and asks for the configs again:
            // answered once however many births come in the meantime.
            if (payload == "online" && !m_birth.isActive())
                m_birth.start(static_cast<int>(
                    QRandomGenerator::global()->bounded(kBirthDelayMinMs, kBirthDelayMaxMs + 1)));
            return;
        }
        if (mqtt::IsConfigTopicOf(m_config.discoveryPrefix, m_node, topic)) {
            // A single-component config of this node: its entity moves into
            // the device-based config (the marker, the device, then the
            // old topic emptied), and none stays retained.
            if (payload.empty() || payload == mqtt::kMigrateDiscovery)
                return;
            m_connection.PublishInOrder(topic, mqtt::kMigrateDiscovery);
            if (m_discovery)
                m_connection.PublishInOrder(m_discovery->topic, m_discovery->payload);
            m_connection.PublishInOrder(topic, "");
            return;
        }
    }
    if (message.retained) {
        Say("ignored a retained command on " + topic + " (a command is never stored)");
        return;
    }
    const mqtt::ParsedMessage parsed = mqtt::ParseMessage(m_base, topic, payload, Take().lines);
    if (!parsed.command) {
        Say("ignored " + topic + ": " + parsed.refusal);
        return;
    }
    Run(*parsed.command);
}

void MqttBridge::Run(const mqtt::Command& command) {
    const Bit bit = command.bit;
    using Action = mqtt::Command::Action;
    switch (command.action) {
        case Action::Click:
            m_guard([&] { m_target.Click(bit, ActionSource::Mqtt); });
            return;
        case Action::Press:
            m_guard([&] { m_target.Press(bit, ActionSource::Mqtt); });
            return;
        case Action::Release:
            m_guard([&] { m_target.Release(bit, ActionSource::Mqtt); });
            return;
        case Action::On:
        case Action::Off:
            m_guard([&] { m_target.Set(bit, command.action == Action::On, ActionSource::Mqtt); });
            return;
        case Action::Pulse:
            m_guard([&] {
                // Without a time: the line's own (pulse_ms where it has none).
                const std::optional<int>& ms = command.milliseconds;
                m_target.Pulse(bit,
                               ms ? std::optional(std::chrono::milliseconds(*ms)) : std::nullopt,
                               ActionSource::Mqtt);
            });
            return;
    }
}

void MqttBridge::ReleaseHolds() noexcept {
    // What the broker's clients held must not stay held without them.
    m_guard([&] { m_target.ReleaseHolds(ActionSource::Mqtt); });
}

void MqttBridge::Stop() {
    if (m_stopped)
        return;
    m_stopped = true;
    m_birth.stop();
    ReleaseHolds();
    m_connection.Close("offline");
}

}  // namespace ostrel
