#pragma once
// The page's API, read by the page and by scripts (with the bearer token):
//   GET  /api/state                 the lines as JSON (StateJson())
//   GET  /api/events                Server-Sent Events: an event "state" with
//                                   the same JSON at once and after every change
//   POST /api/pair                  body: the pairing token; answers with the
//                                   session cookie (204)
//   POST /api/bits/N/press          the bit button's press: held until its
//                                   release, or 2 s after the latest renewal
//   POST /api/bits/N/renew          renews the hold (409 when none is held)
//   POST /api/bits/N/release        the release
//   POST /api/bits/N/click          the click (a toggle, a group member)
// Actions answer 204; N is 0..7.

#include <optional>
#include <string>
#include <string_view>

#include "base/bit.h"
#include "engine/program_control.h"

namespace ostrel::web {

struct Route {
    enum class Kind {
        State,        // GET /api/state
        Events,       // GET /api/events
        Pair,         // POST /api/pair
        Action,       // POST /api/bits/N/<action>
        NotFound,     // no such API path (404)
        WrongMethod,  // a path the API has, with another method (405)
    };
    enum class Action { Press, Renew, Release, Click };
    Kind kind = Kind::NotFound;
    std::optional<Bit> bit;
    Action action = Action::Click;
};

// Which API call `method` `path` (below /api/) is.
Route ParseRoute(std::string_view method, std::string_view path);

// The state as JSON: {"port":…,"levels":N,"lines":[{"bit":0,"caption":…,
// "name":…,"mode":1,"kind":"switch","group":0,"state":1,"indicator":1},…]}
// for bits 0..7. "name" is the caption, "Bit N" when it is empty; "state" is
// the line as read back, "indicator" the bit's indicator; "kind" is "switch"
// (toggle), "button" (momentary, latched), "radio" (a switch-group member,
// "group" 1..4, else 0), "indicator" (no mode, a caption) or "none" (no mode,
// no caption: the page shows nothing for it).
std::string StateJson(const ProgramControl& program);

}  // namespace ostrel::web
