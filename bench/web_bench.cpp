// The page for phones against a bare libmicrohttpd server doing the same:
//   Tap:   a POST of a click through the page of the real service (ostreld on
//          the simulated port, its register a file) to its answer, which the
//          page gives once the line is written and read back; the register
//          is checked every round. Bare: a server that flips the same kind
//          of register file and answers.
//   Event: a click over the D-Bus session bus to the page's event carrying
//          the new state on an open event stream. Bare: a POST to a server
//          that pushes an event onto its own open stream.
// The service runs as a child process; the benchmark is its client, over
// keep-alive loopback connections, blocking for each answer.
//
//   dbus-run-session -- web_bench OSTRELD --benchmark_repetitions=5

#include <benchmark/benchmark.h>
#include <microhttpd.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "web_bench: %s\n", why.c_str());
    std::exit(1);
}

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        Fail("no free port");
    const int port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// One keep-alive connection to 127.0.0.1:port.
class Client {
public:
    explicit Client(int port) : m_port(port) {
        for (int tries = 0; tries < 200; ++tries) {
            m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                const int on = 1;
                ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                return;
            }
            ::close(m_fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        Fail("cannot connect to port " + std::to_string(port));
    }
    ~Client() { ::close(m_fd); }

    void Send(const std::string& method, const std::string& path, const std::string& token) {
        std::string request =
            method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\n";
        if (!token.empty())
            request += "Authorization: Bearer " + token + "\r\n";
        request += method == "POST" ? "Content-Length: 0\r\n\r\n" : "\r\n";
        if (::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()))
            Fail("send failed");
    }

    // Reads until `marker` has come; returns what came up to and including it.
    std::string ReadUntil(const std::string& marker) {
        for (;;) {
            const auto found = m_buffer.find(marker);
            if (found != std::string::npos) {
                std::string head = m_buffer.substr(0, found + marker.size());
                m_buffer.erase(0, found + marker.size());
                return head;
            }
            char chunk[4096];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                Fail("the connection ended");
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // A request answered without a body (204).
    void Exchange(const std::string& path, const std::string& token) {
        Send("POST", path, token);
        const std::string head = ReadUntil("\r\n\r\n");
        if (head.rfind("HTTP/1.1 204", 0) != 0)
            Fail("unexpected answer: " + head.substr(0, head.find('\r')));
    }

private:
    int m_port;
    int m_fd = -1;
    std::string m_buffer;
};

std::uint8_t ReadRegister(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    char byte = 0;
    in.get(byte);
    return static_cast<std::uint8_t>(byte);
}

// ---- The real service

struct Service {
    QTemporaryDir dir;
    QProcess process;
    int port = 0;
    std::string token;
    std::string registerFile;
    QString busName;
};

Service* g_service = nullptr;
const char* g_ostreld = nullptr;

void StartService() {
    auto* s = new Service;
    s->port = FreePort();
    const QString root = s->dir.path();
    QDir().mkpath(root + "/run");
    QFile::setPermissions(root + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(root + "/config");
    {
        std::ofstream settings((root + "/ostrel.cfg").toStdString(), std::ios::binary);
        settings << "888\r\nNone\r\nToggle\r\nMomentary\r\nLatched\r\nSwitch 1\r\nSwitch 2\r\n"
                    "Switch 3\r\nSwitch 4\r\nPlain\r\nMode names\r\nPictures\r\nColours\r\n 0 \r\n";
        for (int bit = 0; bit < 8; ++bit)
            settings << (bit == 0 ? " 1 " : " 0 ") << "\r\nBit" << bit << "\r\n";
        std::ofstream web((root + "/web.conf").toStdString());
        web << "listen = 127.0.0.1:" << s->port << "\n";
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", root + "/run");
    environment.insert("XDG_CONFIG_HOME", root + "/config");
    s->process.setProcessEnvironment(environment);
    s->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    s->process.start(
        QString::fromLocal8Bit(g_ostreld),
        {"--port", "simulated", "--settings", root + "/ostrel.cfg", "--web", root + "/web.conf"});
    if (!s->process.waitForStarted())
        Fail("cannot start ostreld");
    const std::string tokenFile = (root + "/config/ostrel/web.token").toStdString();
    s->registerFile = (root + "/run/ostrel/port-888").toStdString();
    s->busName = "org.ostrel.Ostrel.simulated888";
    for (int tries = 0; tries < 400 && s->token.empty(); ++tries) {
        std::ifstream in(tokenFile);
        std::getline(in, s->token);
        if (s->token.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (s->token.empty())
        Fail("ostreld made no token");
    for (int tries = 0; tries < 400; ++tries) {
        if (QDBusConnection::sessionBus().interface()->isServiceRegistered(s->busName))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    g_service = s;
}

void PageTap(benchmark::State& state) {
    Client client(g_service->port);
    std::uint8_t expected = ReadRegister(g_service->registerFile);
    for (auto _ : state) {
        client.Exchange("/api/bits/0/click", g_service->token);
        expected ^= 1;
        if (ReadRegister(g_service->registerFile) != expected)
            Fail("the register did not follow the tap");
    }
}

void PageEventOfABusClick(benchmark::State& state) {
    Client stream(g_service->port);
    stream.Send("GET", "/api/events", g_service->token);
    stream.ReadUntil("event: state");
    stream.ReadUntil("\n\n");
    QDBusMessage click = QDBusMessage::createMethodCall(g_service->busName, "/org/ostrel/Ostrel",
                                                        "org.ostrel.Ostrel.Control", "Click");
    click << 0;
    for (auto _ : state) {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(click);
        if (reply.type() != QDBusMessage::ReplyMessage)
            Fail("the bus click failed: " + reply.errorMessage().toStdString());
        stream.ReadUntil("event: state");
        stream.ReadUntil("\n\n");
    }
}

// ---- The bare server

struct Bare {
    MHD_Daemon* daemon = nullptr;
    int port = 0;
    int registerFd = -1;
    std::mutex lock;
    MHD_Connection* stream = nullptr;      // the latest event stream
    std::vector<MHD_Connection*> resting;  // the streams of earlier runs, suspended
    std::string pending;
    bool suspended = false;
    bool ended = false;
};

Bare g_bare;

ssize_t BareRead(void*, std::uint64_t, char* buffer, std::size_t max) {
    std::lock_guard<std::mutex> guard(g_bare.lock);
    if (g_bare.pending.empty() && g_bare.ended)
        return MHD_CONTENT_READER_END_OF_STREAM;
    if (g_bare.pending.empty()) {
        g_bare.suspended = true;
        MHD_suspend_connection(g_bare.stream);
        return 0;
    }
    const std::size_t n = std::min(max, g_bare.pending.size());
    std::memcpy(buffer, g_bare.pending.data(), n);
    g_bare.pending.erase(0, n);
    return static_cast<ssize_t>(n);
}

MHD_Result BareAnswer(void*, MHD_Connection* connection, const char* url, const char*, const char*,
                      const char*, std::size_t*, void** context) {
    if (*context == nullptr) {
        *context = connection;
        return MHD_YES;
    }
    const std::string path = url;
    MHD_Response* response = nullptr;
    unsigned status = MHD_HTTP_NO_CONTENT;
    if (path == "/events") {
        std::lock_guard<std::mutex> guard(g_bare.lock);
        if (g_bare.stream != nullptr && g_bare.suspended)
            g_bare.resting.push_back(g_bare.stream);
        g_bare.suspended = false;
        g_bare.stream = connection;
        g_bare.pending = "event: state\ndata: {}\n\n";
        response =
            MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 1024, &BareRead, nullptr, nullptr);
        MHD_add_response_header(response, "Content-Type", "text/event-stream");
        status = MHD_HTTP_OK;
    } else {
        if (path == "/click") {
            std::uint8_t byte = 0;
            ::pread(g_bare.registerFd, &byte, 1, 0);
            byte ^= 1;
            ::pwrite(g_bare.registerFd, &byte, 1, 0);
            ::pread(g_bare.registerFd, &byte, 1, 0);
        } else {
            std::lock_guard<std::mutex> guard(g_bare.lock);
            g_bare.pending += "event: state\ndata: {}\n\n";
            if (g_bare.suspended) {
                g_bare.suspended = false;
                MHD_resume_connection(g_bare.stream);
            }
        }
        response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    }
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

void StartBare(const std::string& registerFile) {
    g_bare.port = FreePort();
    g_bare.registerFd = ::open(registerFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    g_bare.daemon =
        MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME,
                         static_cast<std::uint16_t>(g_bare.port), nullptr, nullptr, &BareAnswer,
                         nullptr, MHD_OPTION_END);
    if (g_bare.daemon == nullptr)
        Fail("the bare server did not start");
}

void BareTap(benchmark::State& state) {
    Client client(g_bare.port);
    for (auto _ : state)
        client.Exchange("/click", {});
}

void BareEventOfAPost(benchmark::State& state) {
    Client stream(g_bare.port);
    Client poster(g_bare.port);
    stream.Send("GET", "/events", {});
    stream.ReadUntil("\n\n");
    for (auto _ : state) {
        poster.Exchange("/push", {});
        stream.ReadUntil("\n\n");
    }
}

BENCHMARK(PageTap)->Name("web/tap_to_register/page")->UseRealTime();
BENCHMARK(BareTap)->Name("web/tap_to_register/bare")->UseRealTime();
BENCHMARK(PageEventOfABusClick)->Name("web/bus_click_to_page_event/page")->UseRealTime();
BENCHMARK(BareEventOfAPost)->Name("web/bus_click_to_page_event/bare")->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        Fail("usage: web_bench OSTRELD [benchmark options]");
    g_ostreld = argv[1];
    argv[1] = argv[0];
    --argc;
    ++argv;
    QCoreApplication application(argc, argv);
    StartService();
    StartBare(g_service->dir.path().toStdString() + "/bare-register");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    {
        // The server is stopped only with no connection suspended.
        std::lock_guard<std::mutex> guard(g_bare.lock);
        g_bare.ended = true;
        if (g_bare.suspended) {
            g_bare.suspended = false;
            MHD_resume_connection(g_bare.stream);
        }
        for (MHD_Connection* resting : g_bare.resting)
            MHD_resume_connection(resting);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    MHD_stop_daemon(g_bare.daemon);
    g_service->process.terminate();
    g_service->process.waitForFinished();
    delete g_service;
    return 0;
}
