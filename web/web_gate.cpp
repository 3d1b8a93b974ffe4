#include "web/web_gate.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <algorithm>
#include <charconv>

#include "web/web_token.h"

namespace ostrel::web {

namespace {

constexpr std::int64_t kClockSlackSeconds = 300;
constexpr auto kQuietTime = std::chrono::seconds(60);
constexpr auto kFirstDelay = std::chrono::milliseconds(250);
constexpr auto kLongestDelay = std::chrono::milliseconds(8000);

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower;
}

std::string Bracketed(std::string_view name) {
    if (name.find(':') != std::string_view::npos && name.front() != '[')
        return "[" + std::string(name) + "]";
    return std::string(name);
}

void AddOnce(std::vector<std::string>& names, std::string name) {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(std::move(name));
}

std::string Signature(std::string_view token, int port, std::int64_t issued) {
    const std::string message =
        "ostrel-web-session " + std::to_string(port) + " " + std::to_string(issued);
    const QByteArray mac = QMessageAuthenticationCode::hash(
        QByteArray::fromRawData(message.data(), static_cast<qsizetype>(message.size())),
        QByteArray::fromRawData(token.data(), static_cast<qsizetype>(token.size())),
        QCryptographicHash::Sha256);
    return Base64Url(std::string_view(mac.constData(), static_cast<std::size_t>(mac.size())));
}

}  // namespace

std::string HostName(std::string_view hostHeader) {
    std::string_view name = hostHeader;
    if (!name.empty() && name.front() == '[') {
        const auto close = name.find(']');
        if (close == std::string_view::npos)
            return {};
        name = name.substr(0, close + 1);
    } else {
        const auto colon = name.rfind(':');
        if (colon != std::string_view::npos)
            name = name.substr(0, colon);
        if (!name.empty() && name.back() == '.')
            name.remove_suffix(1);
    }
    return Lower(name);
}

std::vector<std::string> AllowedHostNames(const Config& config, std::string_view machineName,
                                          const std::vector<std::string>& machineAddresses) {
    std::vector<std::string> names;
    if (config.wildcard()) {
        for (const std::string& address : machineAddresses)
            AddOnce(names, Lower(Bracketed(address)));
    } else {
        AddOnce(names, Lower(Bracketed(config.host)));
    }
    AddOnce(names, "localhost");
    if (!machineName.empty()) {
        AddOnce(names, Lower(machineName));
        AddOnce(names, Lower(machineName) + ".local");
    }
    for (const std::string& host : config.allowedHosts)
        AddOnce(names, Lower(Bracketed(host)));
    return names;
}

std::string_view BearerOf(std::string_view authorization) {
    constexpr std::string_view kBearer = "Bearer ";
    if (authorization.size() <= kBearer.size() ||
        Lower(authorization.substr(0, kBearer.size())) != "bearer ")
        return {};
    std::string_view token = authorization.substr(kBearer.size());
    while (!token.empty() && token.front() == ' ')
        token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ')
        token.remove_suffix(1);
    return token;
}

std::string_view CookieOf(std::string_view cookieHeader, std::string_view name) {
    std::size_t pos = 0;
    while (pos < cookieHeader.size()) {
        const auto end = std::min(cookieHeader.find(';', pos), cookieHeader.size());
        std::string_view pair = cookieHeader.substr(pos, end - pos);
        pos = end + 1;
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (pair.substr(0, equals) == name)
            return pair.substr(equals + 1);
    }
    return {};
}

std::string SessionValue(std::string_view token, int port, std::int64_t issued) {
    return std::to_string(issued) + "." + Signature(token, port, issued);
}

bool SessionValid(std::string_view value, std::string_view token, int port, std::int64_t now) {
    const auto dot = value.find('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    std::int64_t issued = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + dot, issued);
    if (error != std::errc() || end != value.data() + dot)
        return false;
    if (issued > now + kClockSlackSeconds || now - issued >= kSessionSeconds)
        return false;
    return SameSecret(value.substr(dot + 1), Signature(token, port, issued));
}

Gate::Gate(std::vector<std::string> allowedHosts, std::string scheme, int port)
    : m_hosts(std::move(allowedHosts)), m_scheme(std::move(scheme)), m_port(port) {}

bool Gate::HostAllowed(std::string_view hostHeader) const {
    const std::string name = HostName(hostHeader);
    return !name.empty() && std::find(m_hosts.begin(), m_hosts.end(), name) != m_hosts.end();
}

bool Gate::OwnOrigin(std::string_view origin, std::string_view hostHeader) const {
    return !hostHeader.empty() && Lower(origin) == m_scheme + "://" + Lower(hostHeader);
}

std::string Gate::cookieName() const {
    return "ostrel-" + std::to_string(m_port);
}

std::string Gate::SessionCookie(std::string_view token, std::int64_t now) const {
    std::string cookie = cookieName() + "=" + SessionValue(token, m_port, now) +
                         "; Path=/; Max-Age=" + std::to_string(kSessionSeconds) +
                         "; HttpOnly; SameSite=Strict";
    if (m_scheme == "https")
        cookie += "; Secure";
    return cookie;
}

Verdict Gate::Check(const Request& request, std::string_view token, std::int64_t now) const {
    const bool post = request.method == "POST";
    if (post && request.origin && !OwnOrigin(*request.origin, request.host))
        return {403};
    if (!HostAllowed(request.host))
        return {421};
    const bool api = request.path == "/api" || request.path.rfind("/api/", 0) == 0;
    if (!api) {
        if (request.method != "GET" && request.method != "HEAD")
            return {405};
        return {};
    }
    if (post && request.path == "/api/pair")
        return {};
    const std::string_view bearer = BearerOf(request.authorization);
    if (!bearer.empty()) {
        if (!SameSecret(bearer, token))
            return {401, Credential::None, true};
        return {0, Credential::Bearer};
    }
    const std::string_view session = CookieOf(request.cookie, cookieName());
    if (session.empty())
        return {401};
    if (!SessionValid(session, token, m_port, now))
        return {401, Credential::None, true};
    if (post && !request.origin)
        return {403};
    return {0, Credential::Cookie};
}

std::chrono::milliseconds Throttle::Delay(const std::string& address, Clock::time_point now) const {
    const auto found = m_records.find(address);
    if (found == m_records.end() || now - found->second.last >= kQuietTime)
        return std::chrono::milliseconds(0);
    const int doublings = std::min(found->second.failures - 1, 5);
    return std::min(kFirstDelay * (1 << doublings), kLongestDelay);
}

void Throttle::Failed(const std::string& address, Clock::time_point now) {
    auto found = m_records.find(address);
    if (found == m_records.end()) {
        if (m_records.size() >= kThrottleAddresses) {
            auto oldest = std::min_element(
                m_records.begin(), m_records.end(),
                [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
            m_records.erase(oldest);
        }
        found = m_records.emplace(address, Record{}).first;
    }
    Record& record = found->second;
    if (now - record.last >= kQuietTime)
        record.failures = 0;
    ++record.failures;
    record.last = now;
}

}  // namespace ostrel::web
