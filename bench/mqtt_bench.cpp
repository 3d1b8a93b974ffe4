// An MQTT set to its state message through the real service (ostreld),
// against the same broker's own publish -> subscribe round trip (the floor)
// and against that round trip taken twice through an echo client (the echo
// floor: the set, too, crosses the broker twice, to the service and back);
// and, with "--scale N", N services on simulated ports against one broker,
// one command to each: the time from each set to its state (p50, p99) and
// each service's resident memory.
//
// The broker is a mosquitto of the benchmark's own on a free loopback port.
// Each service runs in a directory of its own (its runtime directory, its
// settings and its MQTT configuration) on a simulated port at an address of
// its own, so that its D-Bus name (org.ostrel.Ostrel.simulatedN) and its
// default base topic (ostrel/simulatedN) are its own: all of them share the
// session bus the benchmark runs under (dbus-run-session).
//
//   dbus-run-session -- mqtt_bench <ostreld> --pair 2000
//   dbus-run-session -- mqtt_bench <ostreld> --scale 50
//   dbus-run-session -- mqtt_bench <ostreld> --benchmark_repetitions=5
//
// "--pair N" alternates the floor, the echo floor and the set N times each,
// after a warm-up, and prints the median of each and the set's ratio to
// each floor: all three see the same load.

#include <benchmark/benchmark.h>
#include <mosquitto.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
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
#include <utility>
#include <vector>

#include "bench/bench_support.h"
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

// A bare client in a thread of its own (its library loop) that republishes
// every message on `request` to `reply`, as the service answers a set with
// its state, with nothing else in between.
class Echo {
public:
    Echo(int port, std::string request, std::string reply)
        : m_request(std::move(request)), m_reply(std::move(reply)) {
        mosquitto_lib_init();
        m_client = mosquitto_new(nullptr, true, this);
        mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_subscribe_callback_set(m_client,
                                         [](mosquitto*, void* self, int, int, const int*) {
                                             auto* echo = static_cast<Echo*>(self);
                                             std::lock_guard lock(echo->m_mutex);
                                             echo->m_subscribed = true;
                                             echo->m_changed.notify_all();
                                         });
        mosquitto_message_callback_set(
            m_client, [](mosquitto* client, void* self, const mosquitto_message* message) {
                auto* echo = static_cast<Echo*>(self);
                mosquitto_publish(client, nullptr, echo->m_reply.c_str(), message->payloadlen,
                                  message->payload, 1, false);
            });
        mosquitto_connect(m_client, "127.0.0.1", port, 30);
        mosquitto_subscribe(m_client, nullptr, m_request.c_str(), 1);
        mosquitto_loop_start(m_client);
    }
    ~Echo() {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
    }
    Echo(const Echo&) = delete;
    Echo& operator=(const Echo&) = delete;
    // Whether the broker acknowledged the subscription within 10 s.
    bool WaitSubscribed() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_subscribed; });
    }

private:
    const std::string m_request;
    const std::string m_reply;
    mosquitto* m_client = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_subscribed = false;
};

// One service on the simulated port at `address`, in a directory of its own.
class Program {
public:
    Program(int brokerPort, int address) {
        QDir().mkpath(m_dir.filePath(QStringLiteral("run")));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")), QFileDevice::ReadOwner |
                                                                         QFileDevice::WriteOwner |
                                                                         QFileDevice::ExeOwner);
        // The sample settings with the port address (their first line, ended
        // by CR LF as every line) changed.
        QFile sample(QStringLiteral(OSTREL_SAMPLE_SETTINGS));
        sample.open(QIODevice::ReadOnly);
        QByteArray settings = sample.readAll();
        settings = QByteArray::number(address) + settings.mid(settings.indexOf('\r'));
        QFile settingsFile(m_dir.filePath(QStringLiteral("ostrel.cfg")));
        settingsFile.open(QIODevice::WriteOnly);
        settingsFile.write(settings);
        settingsFile.close();
        QFile conf(m_dir.filePath(QStringLiteral("mqtt.conf")));
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral("host = 127.0.0.1\nport = %1\n").arg(brokerPort).toUtf8());
        conf.close();
        conf.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_dir.path());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(g_program, {QStringLiteral("--port"), QStringLiteral("simulated"),
                                    QStringLiteral("--settings"), settingsFile.fileName(),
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

// The default base topic of the service on the simulated port at `address`.
std::string BaseOf(int address) {
    return "ostrel/simulated" + std::to_string(address);
}

struct Fixture {
    ostrel::testing::Broker broker;
    std::unique_ptr<Client> client;
    std::unique_ptr<Echo> echo;
    std::unique_ptr<Program> program;
    bool ok = false;
    Fixture() {
        if (!broker.Start())
            return;
        client = std::make_unique<Client>(broker.port());
        client->Subscribe("bench/echo");
        client->Subscribe("bench/reply");
        client->Subscribe(BaseOf(888) + "/#");
        echo = std::make_unique<Echo>(broker.port(), "bench/request", "bench/reply");
        program = std::make_unique<Program>(broker.port(), 888);
        ok = echo->WaitSubscribed() &&
             client->WaitFor(BaseOf(888) + "/status", 0, "online").has_value();
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_BrokerRoundTrip(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ok) {
        state.SkipWithError("no broker or service");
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
        state.SkipWithError("no broker or service");
        return;
    }
    // Bit 0 of the sample settings is a toggle: each TOGGLE inverts it.
    const std::string topic = BaseOf(888) + "/line/0/state";
    for (auto _ : state) {
        const int count = f.client->Count(topic);
        const std::string next = f.client->Last(topic) == "ON" ? "OFF" : "ON";
        f.client->Publish(BaseOf(888) + "/line/0/set", "TOGGLE");
        if (!f.client->WaitFor(topic, count, next)) {
            state.SkipWithError("no state");
            return;
        }
    }
}
BENCHMARK(BM_SetToState)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The floor, the echo floor and the set alternated `count` times, after a
// warm-up: each one's median in microseconds and the set's ratio to each
// floor.
int Pair(int count) {
    Fixture& f = Shared();
    if (!f.ok) {
        std::fprintf(stderr, "no broker or service\n");
        return 1;
    }
    const std::string state = BaseOf(888) + "/line/0/state";
    const std::string set = BaseOf(888) + "/line/0/set";
    int n = 0;
    // A message published on `out` until its copy comes back on `back`.
    const auto trip = [&](const std::string& out, const std::string& back) {
        return [&f, &n, out, back]() -> std::optional<double> {
            const int before = f.client->Count(back);
            const std::string payload = std::to_string(++n);
            const auto sent = Clock::now();
            f.client->Publish(out, payload);
            const auto came = f.client->WaitFor(back, before, payload);
            if (!came)
                return std::nullopt;
            return std::chrono::duration<double, std::micro>(*came - sent).count();
        };
    };
    const auto floor = trip("bench/echo", "bench/echo");
    const auto echo = trip("bench/request", "bench/reply");
    const auto toggle = [&]() -> std::optional<double> {
        const int before = f.client->Count(state);
        const std::string next = f.client->Last(state) == "ON" ? "OFF" : "ON";
        const auto sent = Clock::now();
        f.client->Publish(set, "TOGGLE");
        const auto came = f.client->WaitFor(state, before, next);
        if (!came)
            return std::nullopt;
        return std::chrono::duration<double, std::micro>(*came - sent).count();
    };
    std::vector<double> floors;
    std::vector<double> echoes;
    std::vector<double> sets;
    const int warmUp = std::max(50, count / 10);
    for (int i = 0; i < warmUp + count; ++i) {
        const auto a = floor();
        const auto b = echo();
        const auto c = toggle();
        if (!a || !b || !c) {
            std::fprintf(stderr, "no %s\n", !a ? "echo" : !b ? "reply" : "state");
            return 1;
        }
        if (i >= warmUp) {
            floors.push_back(*a);
            echoes.push_back(*b);
            sets.push_back(*c);
        }
    }
    const double floorUs = ostrel::bench::Median(floors);
    const double echoUs = ostrel::bench::Median(echoes);
    const double setUs = ostrel::bench::Median(sets);
    std::printf("pair %d set_us %.1f broker_us %.1f ratio %.2f echo_us %.1f echo_ratio %.2f\n",
                count, setUs, floorUs, setUs / floorUs, echoUs, setUs / echoUs);
    return 0;
}

int Scale(int count) {
    ostrel::testing::Broker broker;
    if (!broker.Start()) {
        std::fprintf(stderr, "no broker\n");
        return 1;
    }
    // Addresses of their own: 10000, 10001, ... (a simulated port takes any).
    const auto address = [](int i) { return 10000 + i; };
    Client client(broker.port());
    client.Subscribe("ostrel/#");
    std::vector<std::unique_ptr<Program>> programs;
    for (int i = 0; i < count; ++i)
        programs.push_back(std::make_unique<Program>(broker.port(), address(i)));
    for (int i = 0; i < count; ++i) {
        if (!client.WaitFor(BaseOf(address(i)) + "/line/0/state", 0, "OFF")) {
            std::fprintf(stderr, "service %d never published its state\n", i);
            return 1;
        }
    }
    // Each service is on the one session bus under a name of its own.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    int onBus = 0;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("org.ostrel.Ostrel.simulated%1").arg(address(i));
        if (bus != nullptr && bus->isServiceRegistered(name).value())
            ++onBus;
    }
    // One command to each, all at once; each one's time to its state.
    std::vector<Clock::time_point> sent(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        sent[static_cast<std::size_t>(i)] = Clock::now();
        client.Publish(BaseOf(address(i)) + "/line/0/set", "ON");
    }
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const auto came = client.WaitFor(BaseOf(address(i)) + "/line/0/state", 1, "ON");
        if (!came) {
            std::fprintf(stderr, "service %d never reached its state\n", i);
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
    std::printf("scale %d on_bus %d p50_ms %.2f p99_ms %.2f rss_median_kb %ld rss_max_kb %ld\n",
                count, onBus, at(0.50), at(0.99), rss[rss.size() / 2], rss.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: mqtt_bench <ostreld> [--pair N | --scale N | benchmark options]\n");
        return 2;
    }
    g_program = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    if (argc >= 4 && std::string(argv[2]) == "--scale")
        return Scale(std::atoi(argv[3]));
    if (argc >= 4 && std::string(argv[2]) == "--pair")
        return Pair(std::max(1, std::atoi(argv[3])));
    argv[1] = argv[0];
    --argc;
    ++argv;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
