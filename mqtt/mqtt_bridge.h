#pragma once
// The program's lines on an MQTT broker: what the topics (mqtt_topics.h) and
// Home Assistant's discovery (mqtt_discovery.h) mean for the program, over
// one connection to the broker (mqtt_connection.h, which owns everything of
// libmosquitto).
//
// A command runs through the very same program calls as the mouse (Press,
// Release, Click, Set, the program's Pulse), at the program's error boundary; the state topics are
// published, retained, as read back after every action and start-up, whoever caused them
// (NotifyChanged). A payload the line does not take and an unknown topic
// change nothing and are said in one line. A retained command waiting on the
// broker when the bridge connects is not run (it would run again at every
// connection); one published while connected is. What MQTT holds (PRESS, a
// pulse) is let go of when the connection is lost or ends, as the window lets
// go of its own on losing the focus.
//
// The availability topic holds "online" while connected, and "offline" as the
// retained last will and after a clean end (Stop()). Home Assistant's birth
// messages are answered once per burst, after a short random delay.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/program_control.h"
#include "mqtt/mqtt_config.h"
#include "mqtt/mqtt_connection.h"
#include "mqtt/mqtt_discovery.h"
#include "mqtt/mqtt_topics.h"

namespace ostrel {

class MqttBridge : public QObject {
    Q_OBJECT

public:
    // Runs a body at the program's error boundary; false when it failed.
    using Guard = std::function<bool(const std::function<void()>&)>;
    // Where the bridge says what happens (one line, no line end).
    using Log = std::function<void(const std::string&)>;

    // Connects nothing yet. Opens libmosquitto the first time
    // (MosquittoLibrary::Shared(), which throws RuntimeError 53 without it). `program` must outlive
    // the bridge; NotifyChanged() is to be connected to its announcement of every action and
    // start-up. An empty `log` writes "<program>: MQTT: <line>" to standard error.
    MqttBridge(mqtt::Config config, ProgramControl& program, Guard guard, Log log = {},
               QObject* parent = nullptr);
    // Stop(), then frees the client.
    ~MqttBridge() override;
    MqttBridge(const MqttBridge&) = delete;
    MqttBridge& operator=(const MqttBridge&) = delete;

    // Takes the program's port and lines as they are now and starts
    // connecting; returns at once.
    void Start();
    // The clean end: what MQTT holds is let go of first, "offline" is
    // published and the connection closed (waiting at most half a second
    // for the socket to take the last bytes). Nothing happens after it.
    void Stop();

    bool isConnected() const noexcept { return m_connection.isConnected(); }
    // The base topic in use ("ostrel/box1/simulated888").
    const std::string& baseTopic() const noexcept { return m_base; }

public slots:
    // To be called after every action and start-up: publishes the lines'
    // states that changed and, when modes or captions changed, the discovery
    // configs (removing entities whose kind changed).
    void NotifyChanged();

private:
    struct Snapshot {
        std::string port;    // its description
        std::string portId;  // its stable id
        mqtt::Lines lines;
        std::uint8_t levels = 0;
        std::array<std::int16_t, kBitCount> indicators{};
    };

    Snapshot Take() const;
    void Open();
    // Empties, once, what this instance published under another base topic
    // or node before (remembered in the state folder).
    void CleanUpEarlier();
    void PublishEmpty(const std::string& topic);
    mqtt::RetainedMessage DeviceConfig() const;
    void Say(const std::string& line);
    void Publish(const std::string& topic, const std::string& payload);
    void PublishStates(bool all);
    void PublishDiscovery(bool all);
    void Connected();
    void Lost(bool wasConnected);
    void Message(const mqtt::IncomingMessage& message);
    void Run(const mqtt::Command& command);
    // Lets go of every hold and pulse made over MQTT (through the guard).
    void ReleaseHolds() noexcept;

    mqtt::Config m_config;
    ProgramControl& m_target;
    Guard m_guard;
    Log m_log;
    mqtt::MqttConnection m_connection;
    std::string m_machine;   // the machine's application-specific id
    std::string m_instance;  // the port's id
    std::string m_base;
    std::string m_node;
    bool m_cleanedUp = false;
    Snapshot m_snapshot;
    bool m_started = false;
    bool m_stopped = false;
    // Home Assistant's births wait here, so that a burst is answered once.
    QTimer m_birth;
    // What the broker holds from us: state topics and discovery configs.
    std::map<std::string, std::string> m_published;
    std::optional<mqtt::RetainedMessage> m_discovery;
};

}  // namespace ostrel
