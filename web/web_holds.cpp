#include "web/web_holds.h"

#include <algorithm>

namespace ostrel::web {

bool HoldBook::held(Bit bit) const {
    const auto first = m_holds.lower_bound({bit.index(), std::string()});
    return first != m_holds.end() && first->first.first == bit.index();
}

bool HoldBook::Press(const std::string& session, Bit bit, Clock::time_point now) {
    const bool first = !held(bit);
    m_holds[{bit.index(), session}] = now;
    return first;
}

bool HoldBook::Renew(const std::string& session, Bit bit, Clock::time_point now) {
    const auto found = m_holds.find({bit.index(), session});
    if (found == m_holds.end())
        return false;
    found->second = now;
    return true;
}

bool HoldBook::Release(const std::string& session, Bit bit) {
    if (m_holds.erase({bit.index(), session}) == 0)
        return false;
    return !held(bit);
}

std::vector<Bit> HoldBook::Expire(Clock::time_point now) {
    std::vector<Bit> released;
    for (auto it = m_holds.begin(); it != m_holds.end();) {
        const Bit bit = Bit(it->first.first);
        if (now - it->second >= kHoldTime) {
            it = m_holds.erase(it);
            if (!held(bit) && (released.empty() || released.back() != bit))
                released.push_back(bit);
        } else {
            ++it;
        }
    }
    return released;
}

std::vector<Bit> HoldBook::ReleaseAll() {
    std::vector<Bit> released;
    for (const auto& [key, renewed] : m_holds) {
        const Bit bit = Bit(key.first);
        if (released.empty() || released.back() != bit)
            released.push_back(bit);
    }
    m_holds.clear();
    return released;
}

std::optional<HoldBook::Clock::time_point> HoldBook::nextExpiry() const {
    if (m_holds.empty())
        return std::nullopt;
    auto earliest = m_holds.begin()->second;
    for (const auto& [key, renewed] : m_holds)
        earliest = std::min(earliest, renewed);
    return earliest + kHoldTime;
}

}  // namespace ostrel::web
