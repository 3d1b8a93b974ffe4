#pragma once
// Who caused an action or a start-up, as far as the program knows: reported
// with every change to the lines (the control interface's Changed signal).

#include <string_view>

namespace ostrel {

enum class ActionSource {
    Unknown,   // the program cannot tell
    Mouse,     // a mouse button on a bit button
    Keyboard,  // a key on the focused bit button, or another input that is not the mouse
    Bus,       // a call of the control interface
    Mqtt,      // a command from the MQTT broker
    Web,       // a request from the web page
    Safety,    // the program's own safety off (a line on for longer than allowed)
    StartUp,   // the start-up of the outputs (launch, or the main window active again)
};

// "mouse", "keyboard", "bus", "mqtt", "web", "safety", "start-up"; "" for Unknown.
constexpr std::string_view ActionSourceName(ActionSource source) noexcept {
    switch (source) {
        case ActionSource::Mouse:
            return "mouse";
        case ActionSource::Keyboard:
            return "keyboard";
        case ActionSource::Bus:
            return "bus";
        case ActionSource::Mqtt:
            return "mqtt";
        case ActionSource::Web:
            return "web";
        case ActionSource::Safety:
            return "safety";
        case ActionSource::StartUp:
            return "start-up";
        case ActionSource::Unknown:
            break;
    }
    return "";
}

}  // namespace ostrel
