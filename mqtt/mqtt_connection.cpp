#include "mqtt/mqtt_connection.h"

#include <mosquitto.h>

#include <dlfcn.h>
#include <poll.h>

#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "mqtt/mosquitto_library.h"

namespace ostrel::mqtt {

namespace {

constexpr int kKeepAliveSeconds = 30;
constexpr int kMaxBackoffSeconds = 60;
constexpr int kQos = 1;
constexpr std::chrono::milliseconds kLastWordsTime{500};
// How long a broker may take to accept a connection.
constexpr std::chrono::milliseconds kAnswerTime{10000};
// Publishes in flight unacknowledged: enough to fill a round trip to a
// broker far away, few enough that the library's queue stays short (its
// cost per acknowledgement grows with it).
constexpr std::size_t kWindow = 32;
// Messages handed on per turn of the event loop, and how many may wait
// before the socket is read no more until they are through.
constexpr std::size_t kTurn = 16;
constexpr std::size_t kInboxLimit = 256;
// A session the broker ends sooner than this after accepting it is a short
// one; so many in a row mean another client takes the same client id.
constexpr std::chrono::seconds kShortSession{20};
constexpr int kShortSessionsToSay = 3;

// The verify result on the TLS session the library hands out, in OpenSSL's
// words; libmosquitto logs only the handshake's error string. OpenSSL is
// the one the library loaded (it is never loaded for this).
std::string VerifyFailure(void* ssl) {
    using VerifyResult = long (*)(const void*);
    using ErrorString = const char* (*)(long);
    static void* const handle = ::dlopen("libssl.so.3", RTLD_NOW | RTLD_NOLOAD);
    if (ssl == nullptr || handle == nullptr)
        return {};
    const auto result = reinterpret_cast<VerifyResult>(::dlsym(handle, "SSL_get_verify_result"));
    const auto text =
        reinterpret_cast<ErrorString>(::dlsym(handle, "X509_verify_cert_error_string"));
    if (result == nullptr || text == nullptr)
        return {};
    const long code = result(ssl);
    if (code == 0)  // X509_V_OK
        return {};
    return text(code);
}

}  // namespace

MqttConnection::MqttConnection(const Config& config, Handlers handlers, Log log, QObject* parent)
    : QObject(parent),
      m_config(config),
      m_handlers(std::move(handlers)),
      m_log(std::move(log)),
      m_library(MosquittoLibrary::Shared()),
      m_lookup(*this),
      m_outbox(kWindow) {
    // One timer at the keep-alive's deadline, not a tick: an idle
    // connection wakes the program only when a ping is due.
    m_misc.setSingleShot(true);
    m_misc.setTimerType(Qt::PreciseTimer);
    connect(&m_misc, &QTimer::timeout, this, [this] {
        if (m_client != nullptr) {
            m_inSocketCall = true;
            Failed(m_library.loop_misc(m_client));
            m_inSocketCall = false;
            m_lastOut = std::chrono::steady_clock::now();  // a ping may have gone
            Pump();
            ScheduleKeepAlive();
        }
    });
    m_answer.setSingleShot(true);
    m_answer.setInterval(kAnswerTime);
    connect(&m_answer, &QTimer::timeout, this, [this] {
        if (m_connected || !m_open || m_retry.isActive())
            return;
        DestroyClient();
        SayState("cannot reach the broker " + brokerName() + " (no answer within " +
                 std::to_string(kAnswerTime.count() / 1000) + " s); trying again");
        ScheduleReconnect();
    });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        // A fresh client: the old one would send the messages the broker had
        // not acknowledged again, states that are out of date by now.
        Open(m_clientId, m_willTopic);
    });
    m_drain.setSingleShot(true);
    m_drain.setInterval(0);
    connect(&m_drain, &QTimer::timeout, this, &MqttConnection::Drain);
}

MqttConnection::~MqttConnection() {
    m_lookup.Cancel();
    m_open = false;
    DestroyClient();
}

std::string MqttConnection::brokerName() const {
    return m_config.host + ":" + std::to_string(m_config.effectivePort());
}

void MqttConnection::Open(const std::string& clientId, const std::string& willTopic) {
    m_retry.stop();
    DestroyClient();
    m_clientId = clientId;
    m_willTopic = willTopic;
    m_open = true;
    errno = 0;
    m_client = m_library.create(clientId.c_str(), true, this);
    if (m_client == nullptr) {
        const int err = errno;
        SayState("cannot make an MQTT client with the client id \"" + clientId +
                 "\": " + (err == EINVAL ? "the library refuses it" : std::strerror(err)));
        return;
    }
    const auto check = [this](const std::string& what, int rc) {
        if (rc != MOSQ_ERR_SUCCESS)
            SayRefusal(what, rc);
        return rc == MOSQ_ERR_SUCCESS;
    };
    check("set the protocol version",
          m_library.int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311));
    // The window is the outbox's: the library sends what it is given at once.
    check("set the messages in flight", m_library.max_inflight_messages_set(m_client, 0));
    // A state goes out at once, not after the acknowledgement of the command
    // it answers has been acknowledged in turn (Nagle's wait, up to 40 ms).
    check("set TCP_NODELAY", m_library.int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1));
    m_library.connect_callback_set(m_client, &MqttConnection::OnConnect);
    m_library.disconnect_callback_set(m_client, &MqttConnection::OnDisconnect);
    m_library.publish_callback_set(m_client, &MqttConnection::OnPublish);
    m_library.message_callback_set(m_client, &MqttConnection::OnMessage);
    m_library.log_callback_set(m_client, &MqttConnection::OnLog);
    bool usable = check("set the last will on " + willTopic,
                        m_library.will_set(m_client, willTopic.c_str(), 7, "offline", kQos, true));
    if (!m_config.username.empty()) {
        usable = check("set the user name",
                       m_library.username_pw_set(
                           m_client, m_config.username.c_str(),
                           m_config.passwordFile.empty() ? nullptr : m_config.password.c_str())) &&
                 usable;
    }
    if (m_config.tls()) {
        // The broker's certificate must chain to the CA and name the host.
        int rc = m_library.tls_set(m_client, m_config.caFile.c_str(), nullptr, nullptr, nullptr,
                                   nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = m_library.tls_opts_set(m_client, 1, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = m_library.tls_insecure_set(m_client, false);
        usable = check("use the CA file \"" + m_config.caFile + "\"", rc) && usable;
    }
    if (!usable) {
        // Said above; nothing is tried with a client that would not work.
        DestroyClient();
        return;
    }
    Connect();
}

void MqttConnection::DestroyClient() {
    m_answer.stop();
    UnwatchSocket();
    m_outbox.Clear();
    m_inbox.clear();
    m_connected = false;
    if (m_client != nullptr) {
        m_library.destroy(m_client);
        m_client = nullptr;
    }
}

void MqttConnection::Connect() {
    if (m_client == nullptr || !m_open || m_lookup.pending())
        return;
    if (IsAddressLiteral(m_config.host) || m_config.host == "localhost") {
        ConnectTo(m_config.host);
        return;
    }
    // The library would look the name up itself, blocking the event loop for
    // as long as the name server takes: it is looked up in the background.
    m_lookup.Start(m_config.host, [this](const HostLookup::Answer& answer) {
        if (m_client == nullptr || !m_open)
            return;
        if (answer.address.empty()) {
            SayState("cannot find the broker's host " + m_config.host + " (" + answer.error +
                     "); trying again");
            ScheduleReconnect();
            return;
        }
        // With TLS the certificate is checked against the name, which the
        // library then finds answered a moment ago.
        ConnectTo(m_config.tls() ? m_config.host : answer.address);
    });
}

void MqttConnection::ConnectTo(const std::string& host) {
    m_refused.clear();
    m_tlsReason.clear();
    errno = 0;
    const int rc = m_library.connect_async(m_client, host.c_str(), m_config.effectivePort(),
                                           kKeepAliveSeconds);
    const int err = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
        SayState("cannot reach the broker " + brokerName() + " (" + Reason(rc, err) +
                 "); trying again");
        ScheduleReconnect();
        return;
    }
    WatchSocket();
    m_tcpPending = m_config.tls();
    m_answer.start();
    Failed(rc);  // a TLS handshake may have failed already
    Pump();
}

void MqttConnection::ScheduleReconnect() {
    if (!m_open)
        return;
    m_retry.start(m_backoffSeconds * 1000);
    m_backoffSeconds = std::min(kMaxBackoffSeconds, m_backoffSeconds * 2);
}

void MqttConnection::WatchSocket() {
    UnwatchSocket();
    const int fd = m_library.socket(m_client);
    if (fd < 0)
        return;
    m_readWatch = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_readWatch.get(), &QSocketNotifier::activated, this, [this] {
        m_inSocketCall = true;
        const int rc = m_library.loop_read(m_client, 1);
        m_lastIn = std::chrono::steady_clock::now();
        // What the callbacks queued (a subscription, the states) goes at once.
        if (rc == MOSQ_ERR_SUCCESS && m_client != nullptr && m_library.socket(m_client) >= 0 &&
            m_library.want_write(m_client)) {
            m_library.loop_write(m_client, 1);
            m_lastOut = m_lastIn;
        }
        Failed(rc);
        m_inSocketCall = false;
        Pump();
        ScheduleKeepAlive();
    });
    m_writeWatch = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    m_writeWatch->setEnabled(false);
    connect(m_writeWatch.get(), &QSocketNotifier::activated, this, [this] {
        m_inSocketCall = true;
        int rc = MOSQ_ERR_SUCCESS;
        if (m_tcpPending) {
            // The connection is made: the TLS handshake, which the library
            // goes on with only in its read, can start.
            m_tcpPending = false;
            rc = m_library.loop_read(m_client, 1);
        }
        if (rc == MOSQ_ERR_SUCCESS && m_library.socket(m_client) >= 0 &&
            m_library.want_write(m_client))
            rc = m_library.loop_write(m_client, 1);
        m_lastOut = std::chrono::steady_clock::now();
        Failed(rc);
        m_inSocketCall = false;
        Pump();
        ScheduleKeepAlive();
    });
    m_readPaused = false;
    m_lastIn = m_lastOut = std::chrono::steady_clock::now();
    ScheduleKeepAlive();
}

void MqttConnection::ScheduleKeepAlive() {
    if (!m_readWatch)
        return;
    // libmosquitto 2.0 has no call that tells its next deadline: it pings
    // when a keep-alive has passed since the last packet in or out, and gives
    // up when the ping is not answered within another. Both are taken here
    // after the library's own, so the deadline is never early; a little
    // later still, for its clock in whole seconds.
    const auto last = std::min(m_lastIn, m_lastOut);
    const auto due = last + std::chrono::seconds(kKeepAliveSeconds) + std::chrono::milliseconds(50);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        due - std::chrono::steady_clock::now());
    m_misc.start(std::max(std::chrono::milliseconds(0), wait));
}

void MqttConnection::UnwatchSocket() {
    m_misc.stop();
    m_tcpPending = false;
    for (auto* watch : {&m_readWatch, &m_writeWatch}) {
        if (!*watch)
            continue;
        (*watch)->setEnabled(false);
        // It may be the notifier whose signal is being handled now.
        if (m_inSocketCall)
            watch->release()->deleteLater();
        else
            watch->reset();
    }
}

void MqttConnection::Pump() {
    if (m_client == nullptr || !m_writeWatch)
        return;
    if (m_library.socket(m_client) < 0) {
        // Closed by the library without a word (a failed TLS handshake).
        const bool inCall = m_inSocketCall;
        m_inSocketCall = true;
        Failed(MOSQ_ERR_CONN_LOST);
        m_inSocketCall = inCall;
        UnwatchSocket();
        return;
    }
    // Reading waits while the messages read are still being handed on.
    const bool pause = m_inbox.size() >= kInboxLimit;
    if (pause != m_readPaused && m_readWatch) {
        m_readPaused = pause;
        m_readWatch->setEnabled(!pause);
    }
    m_writeWatch->setEnabled(m_tcpPending || m_library.want_write(m_client));
}

void MqttConnection::SayState(const std::string& line) {
    if (line == m_lastState)
        return;
    m_lastState = line;
    m_log(line);
}

void MqttConnection::SayRefusal(const std::string& what, int rc) {
    const std::string line = "cannot " + what + ": " + m_library.strerror(rc);
    if (m_refusals.insert(line).second)
        m_log(line);
}

std::string MqttConnection::Reason(int rc, int err) const {
    if (m_config.tls() && !m_tlsReason.empty())
        return m_tlsReason;
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(err);
    if (rc == MOSQ_ERR_TLS) {
        return "the TLS handshake failed: is the broker's certificate signed by the CA of "
               "ca_file, and does it name the host?";
    }
    return m_library.strerror(rc);
}

void MqttConnection::OnConnect(mosquitto*, void* self, int rc) {
    static_cast<MqttConnection*>(self)->Connected(rc);
}

void MqttConnection::OnDisconnect(mosquitto*, void* self, int rc) {
    static_cast<MqttConnection*>(self)->Dropped(rc);
}

void MqttConnection::OnPublish(mosquitto*, void* self, int mid) {
    auto* connection = static_cast<MqttConnection*>(self);
    if (connection->m_outbox.Acknowledged(mid))
        connection->Flush();
}

void MqttConnection::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* connection = static_cast<MqttConnection*>(self);
    IncomingMessage incoming{
        message->topic != nullptr ? message->topic : "",
        std::string(static_cast<const char*>(message->payload),
                    static_cast<std::size_t>(std::max(0, message->payloadlen))),
        message->retain};
    connection->m_inbox.push_back(std::move(incoming));
    // Handed on out of the library's read: an action may end in the error
    // boundary's box, whose event loop must not find the client in the
    // middle of a call.
    if (!connection->m_drain.isActive() && !connection->m_draining)
        connection->m_drain.start();
}

void MqttConnection::OnLog(mosquitto* client, void* self, int level, const char* text) {
    auto* connection = static_cast<MqttConnection*>(self);
    if (level != MOSQ_LOG_ERR || text == nullptr || !connection->m_config.tls() ||
        !connection->m_tlsReason.empty())
        return;
    const std::string line = text;
    // Said within the handshake, while the session that failed is still there.
    if (line.find("host name verification failed") != std::string::npos) {
        connection->m_tlsReason =
            "the broker's certificate does not name the host " + connection->m_config.host;
    } else if (line.rfind("OpenSSL Error", 0) == 0) {
        const std::string verify = VerifyFailure(connection->m_library.ssl_get(client));
        const auto colon = line.find(": ");
        connection->m_tlsReason =
            !verify.empty() ? "the broker's certificate is refused: " + verify
                            : "the TLS handshake failed: " +
                                  (colon == std::string::npos ? line : line.substr(colon + 2));
    }
}

void MqttConnection::Connected(int rc) {
    m_answer.stop();
    if (rc != 0) {
        m_refused = m_library.connack_string(rc);
        SayState("the broker " + brokerName() + " refused the connection (" + m_refused +
                 "); trying again");
        return;
    }
    m_connected = true;
    m_backoffSeconds = 1;
    m_lastState = "connected";  // the next trouble is said again
    m_connectedAt = std::chrono::steady_clock::now();
    m_outbox.Clear();
    if (m_handlers.connected)
        m_handlers.connected();
}

void MqttConnection::Dropped(int rc) {
    const bool was = m_connected;
    m_connected = false;
    UnwatchSocket();
    if (!m_open || m_closing)
        return;
    if (!m_refused.empty()) {
        // Said when the refusal came.
    } else if (was) {
        SayState("lost the connection to the broker " + brokerName() + " (" + Reason(rc, errno) +
                 "); reconnecting");
    } else {
        SayState("cannot reach the broker " + brokerName() + " (" + Reason(rc, errno) +
                 "); trying again");
    }
    Lost(was);
}

void MqttConnection::Failed(int rc) {
    // The library closes the socket itself after most failures and says so
    // through OnDisconnect, which schedules the next attempt. A failed TLS
    // handshake is not said that way (the socket may even stay open), so the
    // client is made afresh.
    if (m_client == nullptr || !m_open || m_closing || m_retry.isActive())
        return;
    if (rc == MOSQ_ERR_SUCCESS && m_library.socket(m_client) >= 0)
        return;
    const int err = errno;
    const bool was = m_connected;
    m_connected = false;
    UnwatchSocket();
    std::string reason = Reason(rc, err);
    if (rc == MOSQ_ERR_SUCCESS)
        reason = Reason(m_config.tls() ? MOSQ_ERR_TLS : MOSQ_ERR_CONN_LOST, err);
    if (was) {
        SayState("lost the connection to the broker " + brokerName() + " (" + reason +
                 "); reconnecting");
    } else {
        SayState("cannot reach the broker " + brokerName() + " (" + reason + "); trying again");
    }
    Lost(was);
}

void MqttConnection::NoteSessionEnd() {
    if (std::chrono::steady_clock::now() - m_connectedAt >= kShortSession) {
        m_shortSessions = 0;
        return;
    }
    if (++m_shortSessions < kShortSessionsToSay || m_cloneSaid)
        return;
    m_cloneSaid = true;
    m_log("the broker " + brokerName() +
          " keeps ending the session soon after accepting it: another client is likely using "
          "the client id \"" +
          m_clientId +
          "\" (a machine cloned from this one's disk image?). Give each machine its own machine "
          "id (systemd-machine-id-setup) and host name, or its own client_id in mqtt.conf");
}

void MqttConnection::Lost(bool wasConnected) {
    if (wasConnected)
        NoteSessionEnd();
    m_outbox.Clear();
    m_inbox.clear();
    ScheduleReconnect();
    // Out of the library's call, as a message is (an action may follow).
    if (m_handlers.lost) {
        QMetaObject::invokeMethod(
            this, [this, wasConnected] { m_handlers.lost(wasConnected); }, Qt::QueuedConnection);
    }
}

void MqttConnection::Publish(const std::string& topic, const std::string& payload) {
    if (m_client == nullptr || !m_connected)
        return;
    m_outbox.Put(topic, payload);
    Flush();
}

void MqttConnection::PublishInOrder(const std::string& topic, const std::string& payload) {
    if (m_client == nullptr || !m_connected)
        return;
    m_outbox.Append(topic, payload);
    Flush();
}

void MqttConnection::Flush() {
    if (m_client == nullptr || !m_connected)
        return;
    while (auto message = m_outbox.Next()) {
        int id = 0;
        const int rc = m_library.publish(m_client, &id, message->topic.c_str(),
                                         static_cast<int>(message->payload.size()),
                                         message->payload.data(), kQos, true);
        if (rc != MOSQ_ERR_SUCCESS) {
            SayRefusal("publish on " + message->topic, rc);
            continue;
        }
        m_outbox.Sending(id);
        m_lastOut = std::chrono::steady_clock::now();
    }
    if (!m_inSocketCall)
        Pump();
}

void MqttConnection::Subscribe(const std::string& pattern) {
    if (m_client == nullptr || !m_connected)
        return;
    const int rc = m_library.subscribe(m_client, nullptr, pattern.c_str(), kQos);
    m_lastOut = std::chrono::steady_clock::now();
    if (rc != MOSQ_ERR_SUCCESS)
        SayRefusal("subscribe to " + pattern, rc);
}

void MqttConnection::Drain() {
    if (m_draining)
        return;
    m_draining = true;
    for (std::size_t i = 0; i < kTurn && !m_inbox.empty() && m_connected; ++i) {
        const IncomingMessage message = std::move(m_inbox.front());
        m_inbox.pop_front();
        if (m_handlers.message)
            m_handlers.message(message);
    }
    m_draining = false;
    // The rest in a later turn, after whatever else waits in the event loop.
    if (!m_inbox.empty())
        m_drain.start();
    Pump();
}

void MqttConnection::Close(const std::string& lastPayload) {
    m_retry.stop();
    m_lookup.Cancel();
    m_open = false;
    if (m_client == nullptr)
        return;
    if (m_connected) {
        // The last words go past the window: nothing is to follow them.
        m_library.publish(m_client, nullptr, m_willTopic.c_str(),
                          static_cast<int>(lastPayload.size()), lastPayload.data(), kQos, true);
        m_connected = false;
        m_closing = true;
        m_library.disconnect(m_client);
        // The last words go out while the socket takes them; a broker too
        // slow for that hears of the end from its last will instead.
        const auto deadline = std::chrono::steady_clock::now() + kLastWordsTime;
        while (m_library.socket(m_client) >= 0 && m_library.want_write(m_client)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{m_library.socket(m_client), POLLOUT, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                break;
            if (m_library.loop_write(m_client, 1) != MOSQ_ERR_SUCCESS)
                break;
        }
        m_closing = false;
    }
    DestroyClient();
}

}  // namespace ostrel::mqtt
