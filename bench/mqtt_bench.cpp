// An MQTT set to its state message through the real program, against the same
// broker's own publish -> subscribe round trip (the floor); and, with
// "--scale N", N programs on simulated ports against one broker, one command
// to each: the time from each set to its state (p50, p99) and each
// program's resident memory.
//
// The broker is a mosquitto of the benchmark's own on a free loopback port;
// the programs run on the offscreen platform, each in its own runtime
// directory with its own base topic.
//
//   mqtt_bench <ostrel> --benchmark_repetitions=5
//   mqtt_bench <ostrel> --scale 50

#include <benchmark/benchmark.h>
#include <mosquitto.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/mqtt/broker.h"

namespace {

using Clock = std::chrono::steady_clock;

QString g_program;

// A client whose messages wake whoever waits for a topic.
class Client {
public:
    explicit Client(int port) {
        mosquitto_lib_init();
        m_client = mosquitto_new(nullptr, true, this);
        mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_message_callback_set(
            m_client, [](mosquitto*, void* self, const mosquitto_message* message) {
                auto* client = static_cast<Client*>(self);
                std::lock_guard lock(client->m_mutex);
                client->m_last[message->topic] = {
                    std::string(static_cast<const char*>(message->payload),
                                static_cast<std::size_t>(message->payloadlen)),
                    Clock::now()};
                ++client->m_count[message->topic];
                client->m_changed.notify_all();
            });
        mosquitto_connect(m_client, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_client);
    }
    ~Client() {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
    }
    void Subscribe(const std::string& pattern) {
        mosquitto_subscribe(m_client, nullptr, pattern.c_str(), 1);
    }
    void Publish(const std::string& topic, const std::string& payload) {
        mosquitto_publish(m_client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, false);
    }
    std::string Last(const std::string& topic) {
        std::lock_guard lock(m_mutex);
        return m_last[topic].first;
    }
    int Count(const std::string& topic) {
        std::lock_guard lock(m_mutex);
        return m_count[topic];
    }
    // Waits until `topic` has had more than `count` messages, the latest
    // `payload`; returns when it came.
    std::optional<Clock::time_point> WaitFor(const std::string& topic, int count,
                                             const std::string& payload) {
        std::unique_lock lock(m_mutex);
        const bool came = m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return m_count[topic] > count && m_last[topic].first == payload;
        });
        if (!came)
            return std::nullopt;
        return m_last[topic].second;
    }

private:
    mosquitto* m_client = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::pair<std::string, Clock::time_point>> m_last;
    std::map<std::string, int> m_count;
};

// One program on a simulated port in a directory of its own.
class Program {
public:
    Program(int brokerPort, const std::string& base) {
        QDir().mkpath(m_dir.filePath(QStringLiteral("run")));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")), QFileDevice::ReadOwner |
                                                                         QFileDevice::WriteOwner |
                                                                         QFileDevice::ExeOwner);
        QFile::copy(QStringLiteral(OSTREL_SAMPLE_SETTINGS),
                    m_dir.filePath(QStringLiteral("ostrel.cfg")));
        QFile conf(m_dir.filePath(QStringLiteral("mqtt.conf")));
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral("host = 127.0.0.1\nport = %1\nbase_topic = %2\n")
                       .arg(brokerPort)
                       .arg(QString::fromStdString(base))
                       .toUtf8());
        conf.close();
        conf.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_dir.path());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(g_program, {QStringLiteral("--port"), QStringLiteral("simulated"),
                                    QStringLiteral("--mqtt"), conf.fileName()});
        m_process.waitForStarted();
    }
    ~Program() {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    // Resident memory in kB.
    long Rss() const {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        status.open(QIODevice::ReadOnly);
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLong();
        }
        return -1;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

struct Fixture {
    ostrel::testing::Broker broker;
    std::unique_ptr<Client> client;
    std::unique_ptr<Program> program;
    bool ok = false;
    Fixture() {
        if (!broker.Start())
            return;
        client = std::make_unique<Client>(broker.port());
        client->Subscribe("bench/echo");
        client->Subscribe("ostrel/bench/#");
        program = std::make_unique<Program>(broker.port(), "ostrel/bench");
        ok = client->WaitFor("ostrel/bench/status", 0, "online").has_value();
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_BrokerRoundTrip(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ok) {
        state.SkipWithError("no broker or program");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        const int count = f.client->Count("bench/echo");
        const std::string payload = std::to_string(++n);
        f.client->Publish("bench/echo", payload);
        if (!f.client->WaitFor("bench/echo", count, payload)) {
            state.SkipWithError("no echo");
            return;
        }
    }
}
BENCHMARK(BM_BrokerRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SetToState(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ok) {
        state.SkipWithError("no broker or program");
        return;
    }
    // Bit 0 of the sample settings is a toggle: each TOGGLE inverts it.
    const std::string topic = "ostrel/bench/line/0/state";
    for (auto _ : state) {
        const int count = f.client->Count(topic);
        const std::string next = f.client->Last(topic) == "ON" ? "OFF" : "ON";
        f.client->Publish("ostrel/bench/line/0/set", "TOGGLE");
        if (!f.client->WaitFor(topic, count, next)) {
            state.SkipWithError("no state");
            return;
        }
    }
}
BENCHMARK(BM_SetToState)->UseRealTime()->Unit(benchmark::kMicrosecond);

int Scale(int count) {
    ostrel::testing::Broker broker;
    if (!broker.Start()) {
        std::fprintf(stderr, "no broker\n");
        return 1;
    }
    Client client(broker.port());
    client.Subscribe("ostrel/box/#");
    std::vector<std::unique_ptr<Program>> programs;
    for (int i = 0; i < count; ++i)
        programs.push_back(
            std::make_unique<Program>(broker.port(), "ostrel/box/" + std::to_string(i)));
    for (int i = 0; i < count; ++i) {
        if (!client.WaitFor("ostrel/box/" + std::to_string(i) + "/line/0/state", 0, "OFF")) {
            std::fprintf(stderr, "program %d never published its state\n", i);
            return 1;
        }
    }
    // One command to each, all at once; each one's time to its state.
    std::vector<Clock::time_point> sent(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        sent[static_cast<std::size_t>(i)] = Clock::now();
        client.Publish("ostrel/box/" + std::to_string(i) + "/line/0/set", "ON");
    }
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const auto came =
            client.WaitFor("ostrel/box/" + std::to_string(i) + "/line/0/state", 1, "ON");
        if (!came) {
            std::fprintf(stderr, "program %d never reached its state\n", i);
            return 1;
        }
        ms.push_back(
            std::chrono::duration<double, std::milli>(*came - sent[static_cast<std::size_t>(i)])
                .count());
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms[std::min(ms.size() - 1,
                           static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
    };
    std::vector<long> rss;
    for (const auto& program : programs)
        rss.push_back(program->Rss());
    std::sort(rss.begin(), rss.end());
    std::printf("scale %d p50_ms %.2f p99_ms %.2f rss_median_kb %ld rss_max_kb %ld\n", count,
                at(0.50), at(0.99), rss[rss.size() / 2], rss.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: mqtt_bench <ostrel> [--scale N | benchmark options]\n");
        return 2;
    }
    g_program = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    if (argc >= 4 && std::string(argv[2]) == "--scale")
        return Scale(std::atoi(argv[3]));
    argv[1] = argv[0];
    --argc;
    ++argv;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
