#include "web/web_api.h"

#include <array>
#include <charconv>

#include "base/text.h"
#include "settings/settings_record.h"

namespace ostrel::web {

namespace {

struct ActionName {
    std::string_view name;
    Route::Action action;
};
constexpr std::array<ActionName, 4> kActions{{
    {"press", Route::Action::Press},
    {"renew", Route::Action::Renew},
    {"release", Route::Action::Release},
    {"click", Route::Action::Click},
}};

std::string_view KindOf(BitMode mode, const std::string& caption) {
    switch (mode) {
        case BitMode::ModeToggle:
            return "switch";
        case BitMode::ModeMomentary:
        case BitMode::ModeLatched:
            return "button";
        case BitMode::ModeSwitch1:
        case BitMode::ModeSwitch2:
        case BitMode::ModeSwitch3:
        case BitMode::ModeSwitch4:
            return "radio";
        case BitMode::ModeNone:
            break;
    }
    return caption.empty() ? "none" : "indicator";
}

Route Only(std::string_view method, std::string_view wanted, Route route) {
    if (method != wanted) {
        route.kind = Route::Kind::WrongMethod;
        route.bit.reset();
    }
    return route;
}

}  // namespace

Route ParseRoute(std::string_view method, std::string_view path) {
    if (path == "/api/state")
        return Only(method, "GET", {Route::Kind::State, std::nullopt});
    if (path == "/api/events")
        return Only(method, "GET", {Route::Kind::Events, std::nullopt});
    if (path == "/api/pair")
        return Only(method, "POST", {Route::Kind::Pair, std::nullopt});
    constexpr std::string_view kBits = "/api/bits/";
    if (path.rfind(kBits, 0) != 0)
        return {};
    const std::string_view rest = path.substr(kBits.size());
    if (rest.size() < 3 || rest[0] < '0' || rest[0] > '7' || rest[1] != '/')
        return {};
    for (const ActionName& known : kActions) {
        if (rest.substr(2) == known.name)
            return Only(method, "POST", {Route::Kind::Action, Bit(rest[0] - '0'), known.action});
    }
    return {};
}

std::string StateJson(const ProgramControl& program) {
    const std::uint8_t levels = program.lastLevels();
    const auto indicators = program.indicators();
    std::string out = "{\"port\":" + JsonString(program.portDescription()) +
                      ",\"levels\":" + std::to_string(levels) + ",\"lines\":[";
    for (std::size_t i = 0; i < kBitCount; ++i) {
        const Bit bit(i);
        const BitMode mode = program.mode(bit);
        const std::string caption = program.caption(bit);
        const int group = SwitchGroupOf(mode) + 1;
        if (i > 0)
            out += ',';
        out += "{\"bit\":" + std::to_string(i) + ",\"caption\":" + JsonString(caption) +
               ",\"name\":" + JsonString(caption.empty() ? "Bit " + std::to_string(i) : caption) +
               ",\"mode\":" + std::to_string(static_cast<int>(mode)) + ",\"kind\":\"" +
               std::string(KindOf(mode, caption)) + "\",\"group\":" + std::to_string(group) +
               ",\"state\":" + std::to_string((levels & bit.mask()) != 0 ? 1 : 0) +
               ",\"indicator\":" + std::to_string(indicators[i] != 0 ? 1 : 0) + "}";
    }
    out += "]}";
    return out;
}

}  // namespace ostrel::web
