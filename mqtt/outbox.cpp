#include "mqtt/outbox.h"

namespace ostrel::mqtt {

Outbox::Outbox(std::size_t window) : m_window(window) {}

void Outbox::Put(const std::string& topic, const std::string& payload) {
    const auto it = m_waiting.find(topic);
    if (it != m_waiting.end()) {
        it->second.first = payload;
        return;
    }
    m_order.push_back(topic);
    m_waiting.emplace(topic, std::make_pair(payload, std::prev(m_order.end())));
}

std::optional<RetainedMessage> Outbox::Next() {
    if (m_order.empty() || m_inFlight.size() >= m_window)
        return std::nullopt;
    const auto it = m_waiting.find(m_order.front());
    RetainedMessage message{it->first, std::move(it->second.first)};
    m_waiting.erase(it);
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
    m_waiting.clear();
    m_inFlight.clear();
}

}  // namespace ostrel::mqtt
