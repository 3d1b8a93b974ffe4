#pragma once
// Who may ask the page what, decided before a request is answered: the Host
// must be one of the page's own names (no DNS rebinding from a page on the
// LAN), a POST must come from the page's own origin or from a script without
// one, and every /api/ request needs the token (Authorization: Bearer) or a
// session cookie made from it. Only POST changes state, and a POST without
// Origin (a script) needs the bearer token: the cookie alone never does.
//
// A session is a signed cookie, "<issued>.<HMAC-SHA256 of the port and the
// issue time keyed by the token>": it needs no state in the program, outlives
// a restart, ends after kSessionSeconds, and a new token ends every one.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/web_config.h"

namespace ostrel::web {

// How long a session lasts: 30 days.
inline constexpr std::int64_t kSessionSeconds = 30LL * 24 * 60 * 60;

struct Request {
    std::string_view method;                 // "GET", "POST", ...
    std::string_view path;                   // "/api/state"
    std::string_view host;                   // the Host header; empty when absent
    std::optional<std::string_view> origin;  // the Origin header, when sent
    std::string_view authorization;          // the Authorization header
    std::string_view cookie;                 // the Cookie header
};

enum class Credential { None, Bearer, Cookie };

struct Verdict {
    int status = 0;  // 0: answer the request; else the refusal's HTTP status
    Credential credential = Credential::None;
    bool wrongToken = false;  // a token or cookie was offered and was wrong
    bool operator==(const Verdict&) const = default;
};

// The host part of a Host header, lower case, without its port and a final
// dot ("Box.Local.:8470" -> "box.local", "[::1]:8470" -> "[::1]").
std::string HostName(std::string_view hostHeader);

// The names the page answers to: its listen address (for a wildcard, every
// one of `machineAddresses` instead), "localhost", `machineName` and
// "<machineName>.local", and the configuration's allowed_hosts. IPv6
// addresses in brackets, everything lower case.
std::vector<std::string> AllowedHostNames(const Config& config, std::string_view machineName,
                                          const std::vector<std::string>& machineAddresses);

// The token from "Bearer <token>", or "".
std::string_view BearerOf(std::string_view authorization);
// The value of the cookie `name` in a Cookie header, or "".
std::string_view CookieOf(std::string_view cookieHeader, std::string_view name);

// A session cookie's value for the page on `port`, issued at `issued`
// (seconds since the epoch).
std::string SessionValue(std::string_view token, int port, std::int64_t issued);
// Whether `value` is a session of `token` on `port` that has not ended at `now`.
bool SessionValid(std::string_view value, std::string_view token, int port, std::int64_t now);

class Gate {
public:
    // `allowedHosts` as AllowedHostNames() makes them.
    Gate(std::vector<std::string> allowedHosts, std::string scheme, int port);

    // The decision on `request` for the current `token` at `now`, in this
    // order: a POST whose Origin is not the page's own is 403; a Host that
    // is not one of the page's names (or none) is 421; outside /api/ only
    // GET and HEAD are answered (405); an /api/ request needs a right bearer
    // token or session cookie (401, wrongToken when one was offered and is
    // wrong), except POST /api/pair, which carries the token in its body; a
    // POST with the cookie alone and no Origin is 403.
    Verdict Check(const Request& request, std::string_view token, std::int64_t now) const;

    bool HostAllowed(std::string_view hostHeader) const;
    // Whether `origin` is "<scheme>://<hostHeader>".
    bool OwnOrigin(std::string_view origin, std::string_view hostHeader) const;

    // "ostrel-<port>": two instances on one host keep their own cookie.
    std::string cookieName() const;
    // The Set-Cookie header's value for a new session issued at `now`.
    std::string SessionCookie(std::string_view token, std::int64_t now) const;

private:
    std::vector<std::string> m_hosts;
    std::string m_scheme;
    int m_port;
};

// Slows down guessing: after a wrong token from an address, that address's
// next answers wait 250 ms, doubling with every further failure up to 8 s;
// an address quiet for a minute starts again. At most kThrottleAddresses are
// remembered (the oldest is forgotten).
class Throttle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kThrottleAddresses = 1024;

    // How long an answer to `address` waits at `now`.
    std::chrono::milliseconds Delay(const std::string& address, Clock::time_point now) const;
    void Failed(const std::string& address, Clock::time_point now);

private:
    struct Record {
        int failures = 0;
        Clock::time_point last;
    };
    std::map<std::string, Record> m_records;
};

}  // namespace ostrel::web
