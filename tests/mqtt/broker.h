#pragma once
// What the MQTT tests and benchmarks share: a mosquitto broker of the test's
// own on a free loopback port (anonymous, with a password file, or with TLS
// under a CA the test makes with openssl), and a watching client that keeps
// every message it sees.

#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/qt/run_process.h"

namespace ostrel::testing {

// A loopback port no one listens on now.
inline int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Whether something accepts connections on 127.0.0.1:port.
inline bool Listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return up;
}

// Runs a tool to its end in `directory`; false (with its output as a
// warning) when it fails.
inline bool RunTool(const QString& program, const QStringList& arguments,
                    const QString& directory = {}) {
    const ProcessResult result = RunProcess(program, arguments, {directory, {}, 60000});
    if (result.status != 0)
        qWarning("%s failed: %s%s", qPrintable(program), qPrintable(result.out),
                 qPrintable(result.err));
    return result.status == 0;
}

class Broker {
public:
    enum class Kind { Anonymous, Password, Tls };

    explicit Broker(Kind kind = Kind::Anonymous) : m_kind(kind), m_port(FreeLoopbackPort()) {
        if (kind == Kind::Password) {
            RunTool(QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-c"), QStringLiteral("-b"), File("passwords"),
                     QStringLiteral("ha"), QStringLiteral("right")});
        }
        if (kind == Kind::Tls)
            MakeCertificates();
    }
    ~Broker() { Stop(); }
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    int port() const { return m_port; }
    QString File(const QString& name) const { return m_dir.filePath(name); }
    // The CA that signed the broker's certificate (Kind::Tls).
    QString caFile() const { return File(QStringLiteral("ca.pem")); }

    // Starts mosquitto and waits until it listens; false when it does not.
    bool Start() {
        QFile conf(File(QStringLiteral("mosquitto.conf")));
        conf.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // Run as root, mosquitto would become the user "mosquitto", who may not
        // read the test's private files.
        const passwd* user = ::getpwuid(::geteuid());
        QString text =
            QStringLiteral(
                "listener %1 127.0.0.1\nset_tcp_nodelay true\npersistence false\nuser %2\n")
                .arg(m_port)
                .arg(QString::fromLocal8Bit(user != nullptr ? user->pw_name : "root"));
        if (m_kind == Kind::Password) {
            text += QStringLiteral("allow_anonymous false\npassword_file %1\n")
                        .arg(File(QStringLiteral("passwords")));
        } else {
            text += QStringLiteral("allow_anonymous true\n");
        }
        if (m_kind == Kind::Tls) {
            text += QStringLiteral("cafile %1\ncertfile %2\nkeyfile %3\n")
                        .arg(caFile(), File(QStringLiteral("server.pem")),
                             File(QStringLiteral("server.key")));
        }
        conf.write(text.toUtf8());
        conf.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(File(QStringLiteral("broker.log")), QIODevice::Append);
        m_process.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), conf.fileName()});
        if (!m_process.waitForStarted(10000))
            return false;
        return QTest::qWaitFor([this] { return Listening(m_port); }, 10000);
    }
    void Stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    void MakeCertificates() {
        const QString dir = m_dir.path();
        const auto openssl = [&](const QString& args) {
            return RunTool(QStringLiteral("openssl"), args.split(QLatin1Char(' ')), dir);
        };
        QFile ext(File(QStringLiteral("server.ext")));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=DNS:localhost\n");
        ext.close();
        openssl(
            QStringLiteral("req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Test-CA "
                           "-keyout ca.key -out ca.pem"));
        openssl(
            QStringLiteral("req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout "
                           "server.key -out server.csr"));
        openssl(
            QStringLiteral("x509 -req -in server.csr -CA ca.pem -CAkey ca.key "
                           "-CAcreateserial -days 2 -extfile server.ext -out server.pem"));
        // A second CA that signed nothing here.
        openssl(
            QStringLiteral("req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Other-CA "
                           "-keyout other.key -out other.pem"));
    }

    Kind m_kind;
    QTemporaryDir m_dir;
    int m_port;
    QProcess m_process;
};

struct SeenMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
};

// A client on the broker with its own network thread that keeps every
// message on the topics it subscribes to, in order.
class Watcher {
public:
    explicit Watcher(int port, const std::string& subscription = "#") {
        mosquitto_lib_init();
        m_client = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(m_client, [](mosquitto* client, void* self, int rc) {
            if (rc == 0) {
                auto* watcher = static_cast<Watcher*>(self);
                mosquitto_subscribe(client, nullptr, watcher->m_subscription.c_str(), 1);
            }
        });
        mosquitto_subscribe_callback_set(m_client,
                                         [](mosquitto*, void* self, int, int, const int*) {
                                             auto* watcher = static_cast<Watcher*>(self);
                                             std::lock_guard lock(watcher->m_mutex);
                                             ++watcher->m_subscribed;
                                         });
        mosquitto_message_callback_set(m_client, [](mosquitto*, void* self,
                                                    const mosquitto_message* message) {
            auto* watcher = static_cast<Watcher*>(self);
            std::lock_guard lock(watcher->m_mutex);
            watcher->m_seen.push_back({message->topic,
                                       std::string(static_cast<const char*>(message->payload),
                                                   static_cast<std::size_t>(message->payloadlen)),
                                       message->retain});
        });
        m_subscription = subscription;
        mosquitto_connect_async(m_client, "127.0.0.1", port, 5);
        mosquitto_loop_start(m_client);
    }
    ~Watcher() {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Waits until the subscription holds (and so the retained messages have come).
    bool WaitSubscribed(int times = 1) {
        return QTest::qWaitFor(
            [&] {
                std::lock_guard lock(m_mutex);
                return m_subscribed >= times;
            },
            10000);
    }
    void Publish(const std::string& topic, const std::string& payload, bool retain = false) {
        mosquitto_publish(m_client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, retain);
    }
    std::vector<SeenMessage> Seen() const {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    void Forget() {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }
    // The latest payload seen on `topic`.
    std::optional<std::string> Last(const std::string& topic) const {
        std::lock_guard lock(m_mutex);
        for (auto it = m_seen.rbegin(); it != m_seen.rend(); ++it) {
            if (it->topic == topic)
                return it->payload;
        }
        return std::nullopt;
    }
    // Waits until the latest payload on `topic` is `payload`.
    bool WaitFor(const std::string& topic, const std::string& payload, int ms = 10000) const {
        return QTest::qWaitFor([&] { return Last(topic) == payload; }, ms);
    }

private:
    mosquitto* m_client = nullptr;
    std::string m_subscription;
    mutable std::mutex m_mutex;
    std::vector<SeenMessage> m_seen;
    int m_subscribed = 0;
};

}  // namespace ostrel::testing
