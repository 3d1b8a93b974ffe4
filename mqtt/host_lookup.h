#pragma once
// A host name looked up (getaddrinfo) on a thread of its own, so that the
// event loop never waits for a name server; the answer comes back on the
// thread that owns the context object, through its event loop. A later
// Start(), Cancel() or the lookup's end drops an answer still to come; a
// name server's wait goes on on its thread, which then ends by itself.

#include <QObject>

#include <functional>
#include <memory>
#include <string>

namespace ostrel::mqtt {

// Whether `host` is an IPv4 or IPv6 address written out ("127.0.0.1", "::1"),
// which needs no lookup.
bool IsAddressLiteral(const std::string& host);

class HostLookup {
public:
    struct Answer {
        std::string address;  // the first address found, as text, or empty
        std::string error;    // why none was found (gai_strerror), or empty
    };
    using Done = std::function<void(const Answer&)>;

    // `context` receives the answers and must outlive this object.
    explicit HostLookup(QObject& context);
    // Drops the answer still to come.
    ~HostLookup();
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // Looks `host` up, then calls `done` once with the answer, unless a
    // later Start() or Cancel() came first.
    void Start(const std::string& host, Done done);
    void Cancel();
    // Whether an answer is still to come.
    bool pending() const noexcept { return m_pending; }

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    bool m_pending = false;
};

}  // namespace ostrel::mqtt
