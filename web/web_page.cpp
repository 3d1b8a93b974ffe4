#include "web/web_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/runtime_error.h"
#include "web/microhttpd_library.h"
#include "web/web_api.h"
#include "web/web_token.h"

namespace ostrel {

namespace {

constexpr std::size_t kBodyLimit = 1024;
constexpr std::size_t kHeaderMemory = 16 * 1024;
constexpr unsigned kIdleSeconds = 10;
constexpr std::size_t kStreamBacklog = 256 * 1024;
constexpr int kHeartbeatMilliseconds = 15000;

using Headers = std::vector<std::pair<std::string, std::string>>;

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Every address of the machine's interfaces, IPv4 first, as a URL writes a
// host (IPv6 without brackets); link-local IPv6 addresses, which a URL can
// only name with a zone, are left out.
std::vector<std::string> MachineAddresses(bool withLoopback) {
    std::vector<std::string> v4;
    std::vector<std::string> v6;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr)
            continue;
        const bool loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        if (loopback && !withLoopback)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr)
                v4.emplace_back(text);
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* in = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            if (IN6_IS_ADDR_LINKLOCAL(&in->sin6_addr))
                continue;
            if (::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text) != nullptr)
                v6.emplace_back(text);
        }
    }
    ::freeifaddrs(list);
    v4.insert(v4.end(), v6.begin(), v6.end());
    return v4;
}

std::string MachineName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string FileStamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    return std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

std::string TypeOf(const QString& name) {
    if (name.endsWith(QLatin1String(".html")))
        return "text/html; charset=utf-8";
    if (name.endsWith(QLatin1String(".css")))
        return "text/css; charset=utf-8";
    if (name.endsWith(QLatin1String(".js")))
        return "text/javascript; charset=utf-8";
    if (name.endsWith(QLatin1String(".webmanifest")))
        return "application/manifest+json";
    if (name.endsWith(QLatin1String(".svg")))
        return "image/svg+xml";
    if (name.endsWith(QLatin1String(".png")))
        return "image/png";
    return "application/octet-stream";
}

constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; manifest-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

}  // namespace

struct WebPage::Exchange {
    std::string body;
    bool tooLarge = false;
    unsigned delayedStatus = 0;  // a refusal held back (Throttle), sent once resumed
};

struct WebPage::Stream {
    WebPage* page;
    MHD_Connection* connection;
    std::string credential;
    std::string pending;
    bool suspended = false;
    bool ended = false;
};

WebPage::WebPage(web::Config config, ProgramControl& program, Guard guard, Log log, QObject* parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_program(program),
      m_guard(std::move(guard)),
      m_log(std::move(log)),
      m_library(web::MicrohttpdLibrary::Shared()),
      m_gate(web::AllowedHostNames(m_config, MachineName(), MachineAddresses(true)),
             std::string(m_config.scheme()), m_config.port) {
    if (!m_log) {
        m_log = [](const std::string& line) {
            std::fprintf(stderr, "%s: web: %s\n", qPrintable(QCoreApplication::applicationName()),
                         line.c_str());
        };
    }
    m_token = web::LoadOrMakeToken(m_config.tokenFile);
    m_tokenStamp = FileStamp(m_config.tokenFile);
    LoadFiles();
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &WebPage::Pump);
    m_holdTimer.setSingleShot(true);
    connect(&m_holdTimer, &QTimer::timeout, this, &WebPage::ExpireHolds);
    m_heartbeat.setInterval(kHeartbeatMilliseconds);
    connect(&m_heartbeat, &QTimer::timeout, this, &WebPage::Heartbeat);
}

WebPage::~WebPage() {
    m_holds.ReleaseAll();
    if (m_daemon == nullptr)
        return;
    for (Stream* stream : m_streams) {
        stream->ended = true;
        if (stream->suspended) {
            stream->suspended = false;
            m_library.resume_connection(stream->connection);
        }
    }
    for (MHD_Connection* connection : m_delayed)
        m_library.resume_connection(connection);
    m_delayed.clear();
    m_watch.reset();
    m_library.stop_daemon(m_daemon);  // closes the listening socket too
    m_daemon = nullptr;
}

void WebPage::LoadFiles() {
    const QDir folder(QStringLiteral(":/web"));
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        m_files["/" + name.toStdString()] = {TypeOf(name),
                                             std::string(bytes.constData(), bytes.size())};
    }
}

bool WebPage::Start() {
    if (m_daemon != nullptr)
        return true;
    const std::string where = m_config.listenText();
    const int family = m_config.ipv6 ? AF_INET6 : AF_INET;
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Say("cannot serve the page on " + where + ": " + std::strerror(errno) +
            "; running without it");
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (m_config.ipv6) {
        auto* in = reinterpret_cast<sockaddr_in6*>(&address);
        in->sin6_family = AF_INET6;
        in->sin6_port = htons(static_cast<std::uint16_t>(m_config.port));
        ::inet_pton(AF_INET6, m_config.host.c_str(), &in->sin6_addr);
        length = sizeof *in;
        if (m_config.wildcard()) {
            const int both = 0;  // [::] serves IPv4 too
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &both, sizeof both);
        }
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&address);
        in->sin_family = AF_INET;
        in->sin_port = htons(static_cast<std::uint16_t>(m_config.port));
        ::inet_pton(AF_INET, m_config.host.c_str(), &in->sin_addr);
        length = sizeof *in;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 32) != 0) {
        const int err = errno;
        ::close(fd);
        const std::string why = err == EADDRINUSE
                                    ? "the address is taken (by another instance or program)"
                                    : std::strerror(err);
        Say("cannot serve the page on " + where + ": " + why + "; running without it");
        return false;
    }

    unsigned flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    if (m_config.ipv6)
        flags |= MHD_USE_IPv6;
    if (m_config.https()) {
        if (m_library.is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
            ::close(fd);
            Say("cannot serve the page over HTTPS: this libmicrohttpd has no TLS; running "
                "without it");
            return false;
        }
        flags |= MHD_USE_TLS;
    }
    std::vector<MHD_OptionItem> options{
        {MHD_OPTION_LISTEN_SOCKET, fd, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, kMaxConnections, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxPerAddress, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(kHeaderMemory), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&WebPage::OnCompleted), this},
    };
    if (m_config.https()) {
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, m_config.key.data()});
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, m_config.certificate.data()});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});
    m_daemon = m_library.start_daemon(flags, 0, nullptr, nullptr, &WebPage::OnRequest, this,
                                      MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (m_daemon == nullptr) {
        ::close(fd);
        if (m_config.https()) {
            throw RuntimeError(ErrorCode::InvalidPropertyValue,
                               "the page cannot serve HTTPS with the certificate " +
                                   Quoted(m_config.certFile) + " and the key " +
                                   Quoted(m_config.keyFile) +
                                   ": give a PEM certificate and its unencrypted PEM key");
        }
        Say("cannot start the HTTP server on " + where + "; running without the page");
        return false;
    }
    const MHD_DaemonInfo* info = m_library.get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
    m_watch = std::make_unique<QSocketNotifier>(info->epoll_fd, QSocketNotifier::Read);
    connect(m_watch.get(), &QSocketNotifier::activated, this, &WebPage::Pump);
    m_heartbeat.start();
    Say("serving the page on " + std::string(m_config.scheme()) + "://" + where + "/");
    return true;
}

void WebPage::Stop() {
    if (!m_holds.ReleaseAll().empty())
        m_guard([this] { m_program.ReleaseHolds(ActionSource::Web); });
    m_holdTimer.stop();
    m_heartbeat.stop();
    m_timeout.stop();
    if (m_daemon == nullptr)
        return;
    for (Stream* stream : m_streams) {
        stream->ended = true;
        if (stream->suspended) {
            stream->suspended = false;
            m_library.resume_connection(stream->connection);
        }
    }
    for (MHD_Connection* connection : m_delayed)
        m_library.resume_connection(connection);
    m_delayed.clear();
    m_watch.reset();
    m_library.stop_daemon(m_daemon);
    m_daemon = nullptr;
}

std::string WebPage::Address() const {
    std::string host = m_config.host;
    if (m_config.wildcard()) {
        const std::vector<std::string> lan = MachineAddresses(false);
        host = lan.empty() ? (m_config.ipv6 ? "::1" : "127.0.0.1") : lan.front();
    }
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return std::string(m_config.scheme()) + "://" + host + ":" + std::to_string(m_config.port) +
           "/";
}

std::string WebPage::PairingAddress(bool newToken) {
    if (newToken)
        web::WriteToken(m_config.tokenFile, web::NewToken());
    m_token = web::LoadOrMakeToken(m_config.tokenFile);
    m_tokenStamp = FileStamp(m_config.tokenFile);
    m_tokenFailed = false;
    Push({});  // ends the streams of sessions the new token ended
    return Address() + "#token=" + m_token;
}

const std::string& WebPage::CurrentToken() {
    const std::string stamp = FileStamp(m_config.tokenFile);
    if (stamp == m_tokenStamp && !stamp.empty())
        return m_token;
    try {
        m_token = web::LoadOrMakeToken(m_config.tokenFile);
        m_tokenStamp = FileStamp(m_config.tokenFile);
        m_tokenFailed = false;
    } catch (const RuntimeError& error) {
        if (!m_tokenFailed) {
            Say(std::string(error.description()) + ": " + error.detail() +
                "; the page refuses every request until then");
        }
        m_tokenFailed = true;
        m_token.clear();
        m_tokenStamp = stamp;
    }
    return m_token;
}

bool WebPage::CredentialValid(const std::string& credential) {
    const std::string& token = CurrentToken();
    if (token.empty())
        return false;
    constexpr std::string_view kCookie = "cookie ";
    constexpr std::string_view kBearer = "bearer ";
    const std::string_view text(credential);
    if (text.rfind(kCookie, 0) == 0)
        return web::SessionValid(text.substr(kCookie.size()), token, m_config.port, NowSeconds());
    if (text.rfind(kBearer, 0) == 0)
        return web::SameSecret(text.substr(kBearer.size()), token);
    return false;
}

MHD_Result WebPage::OnRequest(void* self, MHD_Connection* connection, const char* url,
                              const char* method, const char*, const char* uploadData,
                              std::size_t* uploadSize, void** context) {
    auto* page = static_cast<WebPage*>(self);
    auto* exchange = static_cast<Exchange*>(*context);
    if (exchange == nullptr) {
        *context = new Exchange;
        return MHD_YES;
    }
    if (*uploadSize != 0) {
        if (exchange->body.size() + *uploadSize > kBodyLimit)
            exchange->tooLarge = true;
        else
            exchange->body.append(uploadData, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    if (exchange->delayedStatus != 0)
        return page->Reply(connection, exchange->delayedStatus, "text/plain", "Unauthorized\n");
    return page->Answer(connection, method, url, *exchange);
}

void WebPage::OnCompleted(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    delete static_cast<Exchange*>(*context);
    *context = nullptr;
}

MHD_Result WebPage::Answer(MHD_Connection* connection, const std::string& method,
                           const std::string& path, Exchange& exchange) {
    const auto header = [&](const char* name) -> const char* {
        return m_library.lookup_connection_value(connection, MHD_HEADER_KIND, name);
    };
    const char* host = header("Host");
    const char* origin = header("Origin");
    const char* authorization = header("Authorization");
    const char* cookie = header("Cookie");
    web::Request request{method,
                         path,
                         host != nullptr ? host : "",
                         origin != nullptr ? std::optional<std::string_view>(origin) : std::nullopt,
                         authorization != nullptr ? authorization : "",
                         cookie != nullptr ? cookie : ""};
    if (exchange.tooLarge)
        return Reply(connection, MHD_HTTP_CONTENT_TOO_LARGE, "text/plain", "Too large\n");
    const bool api = path == "/api" || path.rfind("/api/", 0) == 0;
    const std::string token = CurrentToken();
    const std::int64_t now = NowSeconds();
    const web::Verdict verdict = m_gate.Check(request, token, now);
    const auto refuseToken = [&] {
        const std::string peer = Peer(connection);
        const auto moment = web::Throttle::Clock::now();
        m_throttle.Failed(peer, moment);
        exchange.delayedStatus = MHD_HTTP_UNAUTHORIZED;
        Delay(connection, exchange, m_throttle.Delay(peer, moment));
        return MHD_YES;
    };
    if (verdict.wrongToken)
        return refuseToken();
    if (verdict.status != 0) {
        static const std::map<int, std::string> kTexts{{401, "Unauthorized\n"},
                                                       {403, "Forbidden\n"},
                                                       {405, "Method not allowed\n"},
                                                       {421, "Misdirected request\n"}};
        const auto text = kTexts.find(verdict.status);
        return Reply(connection, static_cast<unsigned>(verdict.status), "text/plain",
                     text != kTexts.end() ? text->second : "Refused\n");
    }
    if (!api)
        return ReplyFile(connection, path);
    if (token.empty())
        return Reply(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "text/plain",
                     "The token file cannot be read\n");
    const web::Route route = web::ParseRoute(method, path);
    std::string credential;
    if (verdict.credential == web::Credential::Bearer)
        credential = "bearer " + std::string(web::BearerOf(request.authorization));
    else if (verdict.credential == web::Credential::Cookie)
        credential = "cookie " + std::string(web::CookieOf(request.cookie, m_gate.cookieName()));
    switch (route.kind) {
        case web::Route::Kind::State:
            return Reply(connection, MHD_HTTP_OK, "application/json", web::StateJson(m_program));
        case web::Route::Kind::Events:
            return OpenStream(connection, credential);
        case web::Route::Kind::Pair:
            if (!web::SameSecret(Trimmed(exchange.body), token))
                return refuseToken();
            return Reply(connection, MHD_HTTP_NO_CONTENT, "", "",
                         {{"Set-Cookie", m_gate.SessionCookie(token, now)}});
        case web::Route::Kind::Action:
            return Act(connection, route, credential);
        case web::Route::Kind::WrongMethod:
            return Reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "text/plain",
                         "Method not allowed\n");
        case web::Route::Kind::NotFound:
            break;
    }
    return Reply(connection, MHD_HTTP_NOT_FOUND, "text/plain", "Not found\n");
}

MHD_Result WebPage::Reply(MHD_Connection* connection, unsigned status, const std::string& type,
                          const std::string& body, const Headers& headers) {
    MHD_Response* response = m_library.create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return MHD_NO;
    if (!type.empty())
        m_library.add_response_header(response, "Content-Type", type.c_str());
    m_library.add_response_header(response, "Cache-Control", "no-store");
    m_library.add_response_header(response, "X-Content-Type-Options", "nosniff");
    m_library.add_response_header(response, "Referrer-Policy", "no-referrer");
    for (const auto& [name, value] : headers)
        m_library.add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = m_library.queue_response(connection, status, response);
    m_library.destroy_response(response);
    return queued;
}

MHD_Result WebPage::ReplyFile(MHD_Connection* connection, const std::string& path) {
    const auto found = m_files.find(path == "/" ? "/index.html" : path);
    if (found == m_files.end())
        return Reply(connection, MHD_HTTP_NOT_FOUND, "text/plain", "Not found\n");
    const File& file = found->second;
    MHD_Response* response = m_library.create_response_from_buffer(
        file.bytes.size(), const_cast<char*>(file.bytes.data()), MHD_RESPMEM_PERSISTENT);
    if (response == nullptr)
        return MHD_NO;
    m_library.add_response_header(response, "Content-Type", file.type.c_str());
    m_library.add_response_header(response, "Cache-Control", "no-cache");
    m_library.add_response_header(response, "X-Content-Type-Options", "nosniff");
    m_library.add_response_header(response, "Referrer-Policy", "no-referrer");
    m_library.add_response_header(response, "Content-Security-Policy", kPagePolicy);
    const MHD_Result queued = m_library.queue_response(connection, MHD_HTTP_OK, response);
    m_library.destroy_response(response);
    return queued;
}

MHD_Result WebPage::OpenStream(MHD_Connection* connection, const std::string& credential) {
    auto* stream = new Stream{this, connection, credential, {}};
    stream->pending = "retry: 1000\n\nevent: state\ndata: " + web::StateJson(m_program) + "\n\n";
    MHD_Response* response = m_library.create_response_from_callback(
        MHD_SIZE_UNKNOWN, 1024, &WebPage::ReadStream, stream, &WebPage::FreeStream);
    if (response == nullptr) {
        delete stream;
        return MHD_NO;
    }
    m_streams.insert(stream);
    m_library.add_response_header(response, "Content-Type", "text/event-stream");
    m_library.add_response_header(response, "Cache-Control", "no-store");
    m_library.add_response_header(response, "X-Content-Type-Options", "nosniff");
    const MHD_Result queued = m_library.queue_response(connection, MHD_HTTP_OK, response);
    m_library.destroy_response(response);  // FreeStream() once the connection is done with it
    return queued;
}

ssize_t WebPage::ReadStream(void* cls, std::uint64_t, char* buffer, std::size_t max) {
    auto* stream = static_cast<Stream*>(cls);
    if (!stream->pending.empty()) {
        const std::size_t n = std::min(max, stream->pending.size());
        std::memcpy(buffer, stream->pending.data(), n);
        stream->pending.erase(0, n);
        return static_cast<ssize_t>(n);
    }
    if (stream->ended)
        return MHD_CONTENT_READER_END_OF_STREAM;
    // Nothing to send until the next change: out of the server's loop till then.
    stream->suspended = true;
    stream->page->m_library.suspend_connection(stream->connection);
    return 0;
}

void WebPage::FreeStream(void* cls) {
    auto* stream = static_cast<Stream*>(cls);
    stream->page->m_streams.erase(stream);
    delete stream;
}

void WebPage::Push(const std::string& bytes) {
    for (Stream* stream : m_streams) {
        if (stream->ended)
            continue;
        if (!CredentialValid(stream->credential) ||
            stream->pending.size() + bytes.size() > kStreamBacklog)
            stream->ended = true;  // a session the token ended, or a reader that stopped reading
        else
            stream->pending += bytes;
        if (stream->suspended && (stream->ended || !stream->pending.empty())) {
            stream->suspended = false;
            Resume(stream->connection);
        }
    }
}

void WebPage::NotifyChanged() {
    if (m_streams.empty())
        return;
    Push("event: state\ndata: " + web::StateJson(m_program) + "\n\n");
}

void WebPage::Heartbeat() {
    Push(": alive\n\n");
}

MHD_Result WebPage::Act(MHD_Connection* connection, const web::Route& route,
                        const std::string& session) {
    const Bit bit = *route.bit;
    const auto now = web::HoldBook::Clock::now();
    bool done = true;
    switch (route.action) {
        case web::Route::Action::Press:
            if (m_holds.Press(session, bit, now))
                done = m_guard([&] { m_program.Press(bit, ActionSource::Web); });
            break;
        case web::Route::Action::Renew:
            if (!m_holds.Renew(session, bit, now))
                return Reply(connection, MHD_HTTP_CONFLICT, "text/plain", "Not held\n");
            break;
        case web::Route::Action::Release:
            if (m_holds.Release(session, bit))
                done = m_guard([&] { m_program.Release(bit, ActionSource::Web); });
            break;
        case web::Route::Action::Click:
            done = m_guard([&] { m_program.Click(bit, ActionSource::Web); });
            break;
    }
    ScheduleHoldExpiry();
    if (!done)
        return Reply(connection, MHD_HTTP_INTERNAL_SERVER_ERROR, "text/plain",
                     "The program failed to act (see its error report)\n");
    return Reply(connection, MHD_HTTP_NO_CONTENT, "", "");
}

void WebPage::Delay(MHD_Connection* connection, Exchange&, std::chrono::milliseconds delay) {
    m_library.suspend_connection(connection);
    m_delayed.insert(connection);
    QTimer::singleShot(delay, this, [this, connection] {
        if (m_delayed.erase(connection) != 0)
            Resume(connection);
    });
}

std::string WebPage::Peer(MHD_Connection* connection) const {
    const MHD_ConnectionInfo* info =
        m_library.get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (info->client_addr->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(info->client_addr);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else if (info->client_addr->sa_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(info->client_addr);
        ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    }
    return text;
}

void WebPage::Resume(MHD_Connection* connection) {
    m_library.resume_connection(connection);
    // The server's own wake-up of a resumed connection does not reach its
    // epoll descriptor: its loop runs again from the event loop.
    m_wake = true;
    if (!m_inRun)
        m_timeout.start(0);
}

void WebPage::Pump() {
    // A message box of the error boundary runs an event loop within a call
    // of the server's loop: the server is not entered a second time.
    if (m_daemon == nullptr || m_inRun)
        return;
    m_inRun = true;
    m_wake = false;
    m_library.run(m_daemon);
    m_inRun = false;
    ScheduleTimeout();
}

void WebPage::ScheduleTimeout() {
    MHD_UNSIGNED_LONG_LONG milliseconds = 0;
    if (m_daemon != nullptr && m_wake) {
        m_timeout.start(0);
        return;
    }
    if (m_daemon == nullptr || m_library.get_timeout(m_daemon, &milliseconds) != MHD_YES) {
        m_timeout.stop();
        return;
    }
    m_timeout.start(static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(milliseconds, INT_MAX)));
}

void WebPage::ScheduleHoldExpiry() {
    const auto next = m_holds.nextExpiry();
    if (!next) {
        m_holdTimer.stop();
        return;
    }
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(*next - web::HoldBook::Clock::now());
    m_holdTimer.start(std::max<int>(0, static_cast<int>(wait.count()) + 1));
}

void WebPage::ExpireHolds() {
    ReleaseBits(m_holds.Expire(web::HoldBook::Clock::now()));
    ScheduleHoldExpiry();
}

void WebPage::ReleaseBits(const std::vector<Bit>& bits) {
    for (const Bit bit : bits) {
        if (!m_guard([&] { m_program.Release(bit, ActionSource::Web); }))
            return;
    }
}

void WebPage::Say(const std::string& line) {
    m_log(line);
}

}  // namespace ostrel
