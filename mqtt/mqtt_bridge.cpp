#include "mqtt/mqtt_bridge.h"

#include <mosquitto.h>

#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "mqtt/mosquitto_library.h"

namespace ostrel {

namespace {

constexpr int kKeepAliveSeconds = 30;
constexpr int kMaxBackoffSeconds = 60;
constexpr int kQos = 1;
constexpr std::chrono::milliseconds kLastWordsTime{500};
// How long a broker may take to accept a connection.
constexpr std::chrono::milliseconds kAnswerTime{10000};

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

// Why a call of the library failed, in words.
std::string Reason(const mqtt::MosquittoFunctions& library, int rc, int err) {
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(err);
    if (rc == MOSQ_ERR_TLS) {
        return "the TLS handshake failed: is the broker's certificate signed by the CA of "
               "ca_file, and does it name the host?";
    }
    return library.strerror(rc);
}

}  // namespace

MqttBridge::MqttBridge(mqtt::Config config, ProgramControl& program, Guard guard, Log log,
                       QObject* parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_target(program),
      m_guard(std::move(guard)),
      m_log(std::move(log)),
      m_library(mqtt::MosquittoLibrary::Shared()),
      m_lookup(*this) {
    if (!m_log) {
        m_log = [](const std::string& line) {
            std::fprintf(stderr, "%s: MQTT: %s\n", qPrintable(QCoreApplication::applicationName()),
                         line.c_str());
        };
    }
    m_misc.setInterval(1000);
    connect(&m_misc, &QTimer::timeout, this, [this] {
        if (m_client != nullptr) {
            m_inSocketCall = true;
            Failed(m_library.loop_misc(m_client));
            m_inSocketCall = false;
            Pump();
        }
    });
    m_answer.setSingleShot(true);
    m_answer.setInterval(kAnswerTime);
    connect(&m_answer, &QTimer::timeout, this, [this] {
        if (m_connected || m_stopped || m_retry.isActive())
            return;
        DestroyClient();
        SayState("cannot reach the broker " + BrokerName() + " (no answer within " +
                 std::to_string(kAnswerTime.count() / 1000) + " s); trying again");
        ScheduleReconnect();
    });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        // A fresh client: the old one would send the messages the broker had
        // not acknowledged again, states that are out of date by now.
        DestroyClient();
        OpenClient();
        Connect();
    });
}

MqttBridge::~MqttBridge() {
    m_lookup.Cancel();
    Stop();
    DestroyClient();
}

std::string MqttBridge::BaseFor(const std::string& portId) const {
    if (!m_config.baseTopic.empty())
        return m_config.baseTopic;
    return "ostrel/" + portId;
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
    OpenClient();
    Connect();
}

void MqttBridge::OpenClient() {
    m_base = BaseFor(m_snapshot.portId);
    m_node = mqtt::NodeIdFor(m_base);
    m_published.clear();
    m_discovery.clear();
    const std::string clientId =
        m_config.clientId.empty() ? "ostrel-" + HostName() + "-" + m_node : m_config.clientId;
    m_client = m_library.create(clientId.c_str(), true, this);
    if (m_client == nullptr) {
        Say(std::string("cannot make an MQTT client: ") + std::strerror(errno));
        return;
    }
    m_library.int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // No message waits for an earlier one's acknowledgement: a burst (the
    // configs at connection) must not hold back a state or the last words.
    m_library.max_inflight_messages_set(m_client, 0);
    // A state goes out at once, not after the acknowledgement of the command
    // it answers has been acknowledged in turn (Nagle's wait, up to 40 ms).
    m_library.int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
    m_library.connect_callback_set(m_client, &MqttBridge::OnConnect);
    m_library.disconnect_callback_set(m_client, &MqttBridge::OnDisconnect);
    m_library.message_callback_set(m_client, &MqttBridge::OnMessage);
    const std::string status = mqtt::StatusTopic(m_base);
    m_library.will_set(m_client, status.c_str(), 7, "offline", kQos, true);
    if (!m_config.username.empty()) {
        m_library.username_pw_set(
            m_client, m_config.username.c_str(),
            m_config.passwordFile.empty() ? nullptr : m_config.password.c_str());
    }
    if (m_config.tls()) {
        // The broker's certificate must chain to the CA and name the host.
        int rc = m_library.tls_set(m_client, m_config.caFile.c_str(), nullptr, nullptr, nullptr,
                                   nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = m_library.tls_opts_set(m_client, 1, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = m_library.tls_insecure_set(m_client, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            Say("cannot use the CA file \"" + m_config.caFile + "\": " + m_library.strerror(rc));
            DestroyClient();
        }
    }
}

void MqttBridge::DestroyClient() {
    m_answer.stop();
    UnwatchSocket();
    if (m_client != nullptr) {
        m_library.destroy(m_client);
        m_client = nullptr;
    }
}

std::string MqttBridge::BrokerName() const {
    return m_config.host + ":" + std::to_string(m_config.effectivePort());
}

void MqttBridge::Connect() {
    if (m_client == nullptr || m_stopped || m_lookup.pending())
        return;
    if (mqtt::IsAddressLiteral(m_config.host) || m_config.host == "localhost") {
        ConnectTo(m_config.host);
        return;
    }
    // The library would look the name up itself, blocking the event loop for
    // as long as the name server takes: it is looked up in the background.
    m_lookup.Start(m_config.host, [this](const mqtt::HostLookup::Answer& answer) {
        if (m_client == nullptr || m_stopped)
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

void MqttBridge::ConnectTo(const std::string& host) {
    m_refused.clear();
    errno = 0;
    const int rc = m_library.connect_async(m_client, host.c_str(), m_config.effectivePort(),
                                           kKeepAliveSeconds);
    const int err = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
        SayState("cannot reach the broker " + BrokerName() + " (" + Reason(m_library, rc, err) +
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

void MqttBridge::ScheduleReconnect() {
    if (m_stopped)
        return;
    m_retry.start(m_backoffSeconds * 1000);
    m_backoffSeconds = std::min(kMaxBackoffSeconds, m_backoffSeconds * 2);
}

void MqttBridge::WatchSocket() {
    UnwatchSocket();
    const int fd = m_library.socket(m_client);
    if (fd < 0)
        return;
    m_readWatch = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_readWatch.get(), &QSocketNotifier::activated, this, [this] {
        m_inSocketCall = true;
        m_library.loop_read(m_client, 1);
        // What the callbacks queued (a subscription, the states) goes at once.
        if (m_client != nullptr && m_library.socket(m_client) >= 0 &&
            m_library.want_write(m_client))
            m_library.loop_write(m_client, 1);
        m_inSocketCall = false;
        Pump();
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
        Failed(rc);
        m_inSocketCall = false;
        Pump();
    });
    m_misc.start();
}

void MqttBridge::UnwatchSocket() {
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

void MqttBridge::Pump() {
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
    m_writeWatch->setEnabled(m_tcpPending || m_library.want_write(m_client));
}

void MqttBridge::Say(const std::string& line) {
    m_log(line);
}

void MqttBridge::SayState(const std::string& line) {
    if (line == m_lastState)
        return;
    m_lastState = line;
    Say(line);
}

void MqttBridge::OnConnect(mosquitto*, void* self, int rc) {
    static_cast<MqttBridge*>(self)->Connected(rc);
}

void MqttBridge::OnDisconnect(mosquitto*, void* self, int rc) {
    static_cast<MqttBridge*>(self)->Dropped(rc);
}

void MqttBridge::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* bridge = static_cast<MqttBridge*>(self);
    std::string topic = message->topic != nullptr ? message->topic : "";
    std::string payload(static_cast<const char*>(message->payload),
                        static_cast<std::size_t>(std::max(0, message->payloadlen)));
    const bool retained = message->retain;
    // Out of the library's read: an action may end in the error boundary's
    // box, whose event loop must not find the client in the middle of a call.
    QMetaObject::invokeMethod(
        bridge,
        [bridge, topic = std::move(topic), payload = std::move(payload), retained] {
            bridge->Message(topic, payload, retained);
        },
        Qt::QueuedConnection);
}

void MqttBridge::Connected(int rc) {
    m_answer.stop();
    if (rc != 0) {
        m_refused = m_library.connack_string(rc);
        SayState("the broker " + BrokerName() + " refused the connection (" + m_refused +
                 "); trying again");
        return;
    }
    m_connected = true;
    m_backoffSeconds = 1;
    SayState("connected to the broker " + BrokerName() + ", base topic " + m_base);
    for (const std::string& pattern : {m_base + "/line/+/set", m_base + "/group/+/set"})
        m_library.subscribe(m_client, nullptr, pattern.c_str(), kQos);
    if (m_config.discovery) {
        const std::string status = m_config.discoveryPrefix + "/status";
        // Configs the broker keeps under this node from an earlier run.
        const std::string configs = m_config.discoveryPrefix + "/+/" + m_node + "/+/config";
        m_library.subscribe(m_client, nullptr, status.c_str(), kQos);
        m_library.subscribe(m_client, nullptr, configs.c_str(), kQos);
    }
    // The broker may have lost what it held (a restart without persistence).
    m_published.clear();
    m_snapshot = Take();
    Publish(mqtt::StatusTopic(m_base), "online");
    PublishDiscovery(true);
    PublishStates(true);
}

void MqttBridge::Dropped(int rc) {
    const bool was = m_connected;
    m_connected = false;
    UnwatchSocket();
    if (m_stopped || m_closing)
        return;
    if (!m_refused.empty()) {
        // Said when the refusal came.
    } else if (was) {
        const int err = errno;
        ReleaseHolds();
        SayState("lost the connection to the broker " + BrokerName() + " (" +
                 Reason(m_library, rc, err) + "); reconnecting");
    } else {
        SayState("cannot reach the broker " + BrokerName() + " (" + Reason(m_library, rc, errno) +
                 "); trying again");
    }
    ScheduleReconnect();
}

void MqttBridge::Failed(int rc) {
    // The library closes the socket itself after most failures and says so
    // through OnDisconnect, which schedules the next attempt. A failed TLS
    // handshake is not said that way (the socket may even stay open), so the
    // client is made afresh.
    if (m_client == nullptr || m_stopped || m_closing || m_retry.isActive())
        return;
    if (rc == MOSQ_ERR_SUCCESS && m_library.socket(m_client) >= 0)
        return;
    const int err = errno;
    const bool was = m_connected;
    m_connected = false;
    UnwatchSocket();
    std::string reason = Reason(m_library, rc, err);
    if (rc == MOSQ_ERR_SUCCESS)
        reason = Reason(m_library, m_config.tls() ? MOSQ_ERR_TLS : MOSQ_ERR_CONN_LOST, err);
    if (was) {
        SayState("lost the connection to the broker " + BrokerName() + " (" + reason +
                 "); reconnecting");
    } else {
        SayState("cannot reach the broker " + BrokerName() + " (" + reason + "); trying again");
    }
    ScheduleReconnect();
}

void MqttBridge::Publish(const std::string& topic, const std::string& payload, bool retain) {
    if (m_client == nullptr || !m_connected)
        return;
    m_library.publish(m_client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                      payload.data(), kQos, retain);
    if (retain) {
        if (payload.empty())
            m_published.erase(topic);
        else
            m_published[topic] = payload;
    }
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
            mqtt::SelectedOption(m_snapshot.lines, group, m_snapshot.levels);
        if (changed(topic, payload))
            Publish(topic, payload);
    }
    Pump();
}

void MqttBridge::PublishDiscovery(bool all) {
    if (!m_config.discovery)
        return;
    const mqtt::Device device{"Ostrel " + m_snapshot.portId, m_snapshot.port, OSTREL_VERSION};
    std::vector<mqtt::RetainedMessage> configs = mqtt::DiscoveryConfigs(
        m_config.discoveryPrefix, m_base, device, m_snapshot.lines, m_config.pulseMs);
    // An entity whose kind changed has another topic: the old one is emptied.
    for (const mqtt::RetainedMessage& old : m_discovery) {
        const bool kept = std::any_of(configs.begin(), configs.end(),
                                      [&](const auto& now) { return now.topic == old.topic; });
        if (!kept)
            Publish(old.topic, "");
    }
    for (const mqtt::RetainedMessage& config : configs) {
        const auto it = m_published.find(config.topic);
        if (all || it == m_published.end() || it->second != config.payload)
            Publish(config.topic, config.payload);
    }
    m_discovery = std::move(configs);
    Pump();
}

void MqttBridge::NotifyChanged() {
    if (!m_started || m_stopped)
        return;
    Snapshot now = Take();
    if (now.port.empty())
        return;  // the port has been let go
    if (BaseFor(now.portId) != m_base) {
        // Another port, another instance: its own base topic and last will.
        CloseConnection();
        DestroyClient();
        m_snapshot = std::move(now);
        m_backoffSeconds = 1;
        m_lastState.clear();
        OpenClient();
        Connect();
        return;
    }
    const bool linesChanged = now.lines != m_snapshot.lines || now.port != m_snapshot.port;
    m_snapshot = std::move(now);
    if (!m_connected)
        return;
    if (linesChanged)
        PublishDiscovery(false);
    PublishStates(false);
}

void MqttBridge::Message(const std::string& topic, const std::string& payload, bool retained) {
    if (m_stopped)
        return;
    if (m_config.discovery) {
        if (topic == m_config.discoveryPrefix + "/status") {
            // Home Assistant has (re)started: it asks for the configs again.
            if (payload == "online") {
                PublishDiscovery(true);
                PublishStates(true);
            }
            return;
        }
        if (mqtt::IsConfigTopicOf(m_config.discoveryPrefix, m_node, topic)) {
            const bool current = std::any_of(
                m_discovery.begin(), m_discovery.end(),
                [&](const mqtt::RetainedMessage& config) { return config.topic == topic; });
            if (!payload.empty() && !current) {
                m_published[topic] = payload;  // so that emptying it is sent
                Publish(topic, "");
                Pump();
            }
            return;
        }
    }
    if (retained) {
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
                m_target.Pulse(bit, std::chrono::milliseconds(command.milliseconds),
                               ActionSource::Mqtt);
            });
            return;
    }
}

void MqttBridge::ReleaseHolds() noexcept {
    // What the broker's clients held must not stay held without them.
    m_guard([&] { m_target.ReleaseHolds(ActionSource::Mqtt); });
}

void MqttBridge::CloseConnection() {
    m_retry.stop();
    if (m_client == nullptr)
        return;
    if (m_connected) {
        Publish(mqtt::StatusTopic(m_base), "offline");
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
    UnwatchSocket();
}

void MqttBridge::Stop() {
    if (m_stopped)
        return;
    m_stopped = true;
    ReleaseHolds();
    CloseConnection();
}

}  // namespace ostrel
