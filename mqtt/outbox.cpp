#include "mqtt/outbox.h"

namespace ostrel::mqtt {

Outbox::Outbox(std::size_t window) : m_window(window) {}

void Outbox::Put(const std::string& topic, const std::string& payload) {
    const auto it = m_latest.find(topic);
    if (it != m_latest.end()) {
        it->second->payload = payload;
        return;
    }
    m_order.push_back({topic, payload});
    m_latest.emplace(topic, std::prev(m_order.end()));
}

void Outbox::Append(const std::string& topic, const std::string& payload) {
    // What waits on the topic before it is no longer the latest.
    m_latest.erase(topic);
    m_order.push_back({topic, payload});
}

std::optional<RetainedMessage> Outbox::Next() {
    if (m_order.empty() || m_inFlight.size() >= m_window)
        return std::nullopt;
    const auto it = m_latest.find(m_order.front().topic);
    if (it != m_latest.end() && it->second == m_order.begin())
        m_latest.erase(it);
    RetainedMessage message = std::move(m_order.front());
    m_order.pop_front();
    return message;
}

void Outbox::Sending(int id) {
    m_inFlight.insert(id);
}

bool Outbox::Acknowledged(int id) {
    return m_inFlight.erase(id) != 0;
}

void Outbox::Clear() {
    m_order.clear();
    m_latest.clear();
    m_inFlight.clear();
}

}  // namespace ostrel::mqtt
