#pragma once
// Which bits the page's sessions hold down, and until when. A phone that
// goes away (closed, hidden, off the network) says nothing, so a hold lasts
// only kHoldTime after its latest renewal; the page renews it about every
// half second. The engine sees one press per bit however many sessions hold
// it, and its release when the last of them lets go or expires.

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/bit.h"

namespace ostrel::web {

inline constexpr std::chrono::milliseconds kHoldTime{2000};

class HoldBook {
public:
    using Clock = std::chrono::steady_clock;

    // `session` holds `bit` from `now` on. Returns true when no session held
    // it before (the engine is to press it); a hold already there is renewed.
    bool Press(const std::string& session, Bit bit, Clock::time_point now);
    // Renews `session`'s hold of `bit`; false when it holds none.
    bool Renew(const std::string& session, Bit bit, Clock::time_point now);
    // Ends `session`'s hold of `bit`. Returns true when that was the bit's
    // last hold (the engine is to release it); false also when there was none.
    bool Release(const std::string& session, Bit bit);
    // Ends every hold not renewed for kHoldTime at `now`; returns the bits
    // that no session holds any more, in ascending order.
    std::vector<Bit> Expire(Clock::time_point now);
    // Ends every hold; returns the bits that were held, in ascending order.
    std::vector<Bit> ReleaseAll();
    // When the next hold expires; none without holds.
    std::optional<Clock::time_point> nextExpiry() const;
    bool held(Bit bit) const;

private:
    // (bit, session) -> the latest renewal.
    std::map<std::pair<std::size_t, std::string>, Clock::time_point> m_holds;
};

}  // namespace ostrel::web
