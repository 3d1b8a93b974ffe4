#include "mqtt/host_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QMetaObject>

#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

namespace ostrel::mqtt {

// What a lookup's thread shares with the owner: the context to answer to
// (cleared when the owner goes) and the number of the lookup whose answer
// is still wanted.
struct HostLookup::Shared {
    std::mutex mutex;
    QObject* context = nullptr;
    std::uint64_t wanted = 0;
    Done done;
};

namespace {

HostLookup::Answer Resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0)
        return {{}, rc == EAI_SYSTEM ? std::system_category().message(errno) : gai_strerror(rc)};
    char text[NI_MAXHOST] = {};
    const int named = ::getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr,
                                    0, NI_NUMERICHOST);
    ::freeaddrinfo(found);
    if (named != 0)
        return {{}, gai_strerror(named)};
    return {text, {}};
}

}  // namespace

bool IsAddressLiteral(const std::string& host) {
    in6_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

HostLookup::HostLookup(QObject& context) : m_shared(std::make_shared<Shared>()) {
    m_shared->context = &context;
}

HostLookup::~HostLookup() {
    const std::lock_guard lock(m_shared->mutex);
    m_shared->context = nullptr;
    ++m_shared->wanted;
    m_shared->done = {};
}

void HostLookup::Cancel() {
    const std::lock_guard lock(m_shared->mutex);
    ++m_shared->wanted;
    m_shared->done = {};
    m_pending = false;
}

void HostLookup::Start(const std::string& host, Done done) {
    std::uint64_t number = 0;
    {
        const std::lock_guard lock(m_shared->mutex);
        number = ++m_shared->wanted;
        m_shared->done = std::move(done);
    }
    m_pending = true;
    const auto answer = [shared = m_shared, number, this](const Answer& found) {
        // Posted under the lock: the context cannot go meanwhile, and its
        // destruction drops what was posted to it.
        const std::lock_guard lock(shared->mutex);
        if (shared->context == nullptr || shared->wanted != number)
            return;
        QMetaObject::invokeMethod(
            shared->context,
            [shared, number, found, this] {
                Done call;
                {
                    const std::lock_guard held(shared->mutex);
                    if (shared->context == nullptr || shared->wanted != number)
                        return;
                    call = std::move(shared->done);
                    shared->done = {};
                    m_pending = false;
                }
                call(found);
            },
            Qt::QueuedConnection);
    };
    try {
        std::thread([host, answer] { answer(Resolve(host)); }).detach();
    } catch (const std::system_error& error) {
        answer({{}, error.code().message()});
    }
}

}  // namespace ostrel::mqtt
