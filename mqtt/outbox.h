#pragma once
// What the bridge has to send, kept so that no peer can make it pile up: for
// each topic only the latest payload waits (a state that changed ten times
// before it could go is sent once, as it is now), in the order the topics
// first waited, and at most `window` messages are in flight unacknowledged.
// The cost of a command is then the same however many came before it, and
// the memory is bounded by the number of topics. Plain C++: the connection
// (mqtt_connection.h) hands out what Next() gives and reports the
// acknowledgements.

#include <cstddef>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "mqtt/mqtt_topics.h"

namespace ostrel::mqtt {

class Outbox {
public:
    explicit Outbox(std::size_t window);

    // `payload` to go on `topic`, in place of what waits there already.
    void Put(const std::string& topic, const std::string& payload);
    // `payload` to go on `topic` after everything that waits now, replaced
    // by nothing (a step of a sequence that must be seen, such as Home
    // Assistant's migration marker before the topic is emptied).
    void Append(const std::string& topic, const std::string& payload);
    // The next message to send when fewer than the window are in flight;
    // none otherwise or when nothing waits. Hand its id to Sending() before
    // asking again (a message the library refused is simply gone).
    std::optional<RetainedMessage> Next();
    // Message `id` (the library's) went out and waits for its acknowledgement.
    void Sending(int id);
    // The broker acknowledged `id`; false when it was none of ours.
    bool Acknowledged(int id);
    // Forgets everything: the connection has ended.
    void Clear();

    std::size_t waiting() const noexcept { return m_order.size(); }
    std::size_t inFlight() const noexcept { return m_inFlight.size(); }

private:
    std::size_t m_window;
    std::list<RetainedMessage> m_order;  // oldest first
    // The waiting message of each topic that a later Put() replaces.
    std::map<std::string, std::list<RetainedMessage>::iterator> m_latest;
    std::set<int> m_inFlight;
};

}  // namespace ostrel::mqtt
