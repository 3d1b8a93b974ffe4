#pragma once
// One client of an MQTT broker on libmosquitto, driven from Qt's event loop:
// the client's socket sits in QSocketNotifiers and one timer, set to the
// keep-alive's deadline from the last packet in and out, runs its keep-alive,
// so nothing waits on the network and an idle connection sleeps between pings. Connecting is
// asynchronous; a broker that is down, slow or refusing is retried after 1 s, doubling to 60 s, and
// every change of the connection's state is said once, with the actual reason (a TLS failure names
// what was wrong with the certificate). A host name is looked up in the background (host_lookup.h)
// first. Nothing the network does is a run-time error, and a value the library refuses is said
// once, by the library's own words. When the broker keeps ending the session
// soon after accepting it (another client takes the same client id: a
// cloned machine), that is said once with what to do about it.
//
// No peer can make it pile up work: what is published waits in an Outbox
// (the latest payload per topic, a bounded window in flight), and what comes
// in is handed on a few messages per turn of the event loop, the reading
// paused while those wait, so that every other part of the program (the
// window, D-Bus) is answered throughout a flood.
//
// What the connection means (topics, commands, Home Assistant) is the
// bridge's (mqtt_bridge.h).

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "mqtt/host_lookup.h"
#include "mqtt/mqtt_config.h"
#include "mqtt/outbox.h"

struct mosquitto;
struct mosquitto_message;

namespace ostrel::mqtt {

struct MosquittoFunctions;

struct IncomingMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
};

class MqttConnection : public QObject {
    Q_OBJECT

public:
    using Log = std::function<void(const std::string&)>;
    struct Handlers {
        // Connected and accepted: subscribe and publish what the broker is to hold.
        std::function<void()> connected;
        // The connection ended by itself (not by Close()); `wasConnected`
        // when it had been accepted.
        std::function<void(bool wasConnected)> lost;
        // A message on a subscribed topic, outside any library call.
        std::function<void(const IncomingMessage&)> message;
    };

    // Opens libmosquitto the first time (MosquittoLibrary::Shared(), which
    // throws RuntimeError 53 without it); connects nothing yet.
    MqttConnection(const Config& config, Handlers handlers, Log log, QObject* parent = nullptr);
    ~MqttConnection() override;
    MqttConnection(const MqttConnection&) = delete;
    MqttConnection& operator=(const MqttConnection&) = delete;

    // Makes a client named `clientId` whose last will is "offline" retained
    // on `willTopic` and starts connecting; returns at once. A client open
    // before is closed first (Close()).
    void Open(const std::string& clientId, const std::string& willTopic);
    // The clean end: `lastPayload` is published retained on the will topic
    // and the connection closed, waiting at most half a second for the
    // socket to take the last bytes. Reconnects no more until Open().
    void Close(const std::string& lastPayload);

    // Publishes `payload` retained at QoS 1 (an empty one removes what the
    // broker holds); while not connected nothing is sent.
    void Publish(const std::string& topic, const std::string& payload);
    // Publishes as Publish() does, after everything that waits now, and is
    // replaced by no later Publish() (a step of a sequence).
    void PublishInOrder(const std::string& topic, const std::string& payload);
    // Subscribes at QoS 1 while connected.
    void Subscribe(const std::string& pattern);

    bool isConnected() const noexcept { return m_connected; }
    // "host:port" as configured.
    std::string brokerName() const;

private:
    void DestroyClient();
    void Connect();
    void ConnectTo(const std::string& host);
    void ScheduleReconnect();
    void WatchSocket();
    void UnwatchSocket();
    void Pump();
    void ScheduleKeepAlive();
    void Flush();
    void Drain();
    void SayState(const std::string& line);
    void SayRefusal(const std::string& what, int rc);
    std::string Reason(int rc, int err) const;

    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void OnLog(mosquitto* client, void* self, int level, const char* text);
    void Connected(int rc);
    void Dropped(int rc);
    void Failed(int rc);
    void Lost(bool wasConnected);
    void NoteSessionEnd();

    Config m_config;
    Handlers m_handlers;
    Log m_log;
    const MosquittoFunctions& m_library;
    mosquitto* m_client = nullptr;
    std::string m_clientId;
    std::string m_willTopic;
    bool m_open = false;  // between Open() and Close()
    bool m_connected = false;
    bool m_closing = false;
    bool m_inSocketCall = false;  // within a notifier's or the timer's loop call
    bool m_draining = false;
    bool m_readPaused = false;
    std::string m_refused;    // the broker's reason, when it refused
    std::string m_tlsReason;  // what the TLS handshake found wrong
    int m_backoffSeconds = 1;
    std::string m_lastState;
    std::set<std::string> m_refusals;  // said once each
    // Sessions in a row that the broker ended soon after accepting them.
    int m_shortSessions = 0;
    bool m_cloneSaid = false;
    std::chrono::steady_clock::time_point m_connectedAt;
    std::unique_ptr<QSocketNotifier> m_readWatch;
    std::unique_ptr<QSocketNotifier> m_writeWatch;
    QTimer m_misc;  // the keep-alive's next deadline
    // When the socket was last read and written (after the library's calls).
    std::chrono::steady_clock::time_point m_lastIn;
    std::chrono::steady_clock::time_point m_lastOut;
    QTimer m_retry;
    QTimer m_answer;            // the connection's time to be accepted
    QTimer m_drain;             // the next turn of handing messages on
    bool m_tcpPending = false;  // TLS: the socket is not connected yet
    HostLookup m_lookup;        // the broker's host name
    Outbox m_outbox;
    std::deque<IncomingMessage> m_inbox;
};

}  // namespace ostrel::mqtt
