#pragma once
// The program's lines on an MQTT broker (topics: mqtt_topics.h; Home
// Assistant discovery: mqtt_discovery.h), driven from Qt's event loop: the
// client's socket sits in QSocketNotifiers and a one-second timer runs its
// keep-alive, so nothing waits on the network. Connecting is asynchronous; a
// broker that is down, slow or refusing is retried after 1 s, doubling to
// 60 s, and every change of the connection's state is said once on standard
// error. A host name is looked up in the background (host_lookup.h) first.
// Nothing the network does is a run-time error.
//
// A command runs through the very same program calls as the mouse (Press,
// Release, Click, Set, the program's Pulse), at the program's error boundary;
// what MQTT holds is let go of when the connection is lost or ends; the state topics are published,
// retained, as read back after every action and start-up, whoever caused them (NotifyChanged). A
// payload the line does not take and an unknown topic change nothing and are said in one line.
// Retained commands are ignored: a command stored on the broker would otherwise run again at every
// connection.
//
// The availability topic holds "online" while connected, and "offline" as the
// retained last will and after a clean end (Stop()).

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/program_control.h"
#include "mqtt/host_lookup.h"
#include "mqtt/mqtt_config.h"
#include "mqtt/mqtt_discovery.h"
#include "mqtt/mqtt_topics.h"

struct mosquitto;
struct mosquitto_message;

namespace ostrel {

namespace mqtt {
struct MosquittoFunctions;
}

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

    bool isConnected() const noexcept { return m_connected; }
    // The base topic in use ("ostrel/simulated888").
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
    std::string BaseFor(const std::string& portId) const;
    std::string BrokerName() const;
    void OpenClient();
    void DestroyClient();
    void Connect();
    void ConnectTo(const std::string& host);
    void CloseConnection();
    void ScheduleReconnect();
    void WatchSocket();
    void UnwatchSocket();
    void Pump();
    void Say(const std::string& line);
    void SayState(const std::string& line);
    void Publish(const std::string& topic, const std::string& payload, bool retain = true);
    void PublishStates(bool all);
    void PublishDiscovery(bool all);
    void Run(const mqtt::Command& command);
    // Lets go of every hold and pulse made over MQTT (through the guard).
    void ReleaseHolds() noexcept;

    // The library's callbacks, called within its loop calls.
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    void Connected(int rc);
    void Dropped(int rc);
    void Failed(int rc);
    void Message(const std::string& topic, const std::string& payload, bool retained);

    mqtt::Config m_config;
    ProgramControl& m_target;
    Guard m_guard;
    Log m_log;
    const mqtt::MosquittoFunctions& m_library;
    mosquitto* m_client = nullptr;
    std::string m_base;
    std::string m_node;
    Snapshot m_snapshot;
    bool m_started = false;
    bool m_stopped = false;
    bool m_connected = false;
    bool m_closing = false;
    bool m_inSocketCall = false;  // within a notifier's or the timer's loop call
    std::string m_refused;        // the broker's reason, when it refused
    int m_backoffSeconds = 1;
    std::string m_lastState;
    std::unique_ptr<QSocketNotifier> m_readWatch;
    std::unique_ptr<QSocketNotifier> m_writeWatch;
    QTimer m_misc;
    QTimer m_retry;
    QTimer m_answer;            // the connection's time to be accepted
    bool m_tcpPending = false;  // TLS: the socket is not connected yet
    mqtt::HostLookup m_lookup;  // the broker's host name
    // What the broker holds from us: state topics and discovery configs.
    std::map<std::string, std::string> m_published;
    std::vector<mqtt::RetainedMessage> m_discovery;
};

}  // namespace ostrel
