// Fuzzes the MQTT bridge's message parser and what it derives from the lines:
// the input is eight mode bytes, then the topic after the base, the payload and
// the captions (separated by NUL bytes, the captions by '|'). A message either
// asks for a command the line's mode takes, on a bit of 0..7 with a pulse in
// range, or is refused in one line with no control character; the group
// options are unique, and every discovery config is a JSON object.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "mqtt/mqtt_config.h"
#include "mqtt/mqtt_discovery.h"
#include "mqtt/mqtt_topics.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "mqtt message fuzz: %s\n", what);
        std::abort();
    }
}

// The next field of `rest` up to `separator` (all of it when there is none).
std::string_view Next(std::string_view& rest, char separator) {
    const auto end = rest.find(separator);
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ostrel;
    using Action = mqtt::Command::Action;
    if (size < kBitCount)
        return 0;
    mqtt::Lines lines;
    for (std::size_t i = 0; i < kBitCount; ++i)
        lines.modes[i] = static_cast<BitMode>(static_cast<int>(data[i] % 10) - 1);
    std::string_view rest(reinterpret_cast<const char*>(data) + kBitCount, size - kBitCount);
    const std::string topic = "ostrel/x/" + std::string(Next(rest, '\0'));
    const std::string payload(Next(rest, '\0'));
    for (std::size_t i = 0; i < kBitCount && !rest.empty(); ++i)
        lines.captions[i] = Next(rest, '|');

    const mqtt::ParsedMessage parsed = mqtt::ParseMessage("ostrel/x", topic, payload, lines);
    if (parsed.command) {
        const mqtt::Command& command = *parsed.command;
        const BitMode mode = lines.modes[command.bit.index()];
        const bool toggle = mode == BitMode::ModeToggle;
        const bool held = mode == BitMode::ModeMomentary || mode == BitMode::ModeLatched;
        switch (command.action) {
            case Action::On:
            case Action::Off:
                Check(toggle, "ON/OFF for a line that is no toggle");
                break;
            case Action::Press:
            case Action::Release:
                Check(held, "PRESS/RELEASE for a line that is not held");
                break;
            case Action::Pulse:
                Check(held, "PULSE for a line that is not held");
                Check(
                    !command.milliseconds || (*command.milliseconds >= 0 &&
                                              *command.milliseconds <= mqtt::kMaxPulseMilliseconds),
                    "a pulse out of range");
                break;
            case Action::Click:
                Check(toggle || SwitchGroupOf(mode) >= 0, "a click for a line that takes none");
                break;
        }
        Check(parsed.refusal.empty(), "a command with a refusal");
    } else {
        Check(!parsed.refusal.empty(), "a refusal without a reason");
        for (const char c : parsed.refusal)
            Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a control character said");
    }
    for (int group = 1; group <= mqtt::kGroupCount; ++group) {
        const auto options = mqtt::GroupOptions(lines, group);
        Check(std::set<std::string>(options.begin(), options.end()).size() == options.size(),
              "two members with one option");
        Check(options.size() == mqtt::GroupMembers(lines, group).size(), "an option per member");
        for (const std::string& option : options) {
            const auto chosen = mqtt::ParseMessage(
                "ostrel/x", mqtt::GroupSetTopic("ostrel/x", group), option, lines);
            Check(chosen.command.has_value(), "an option that selects nothing");
        }
    }
    const auto config = mqtt::DeviceConfig(
        "homeassistant", "ostrel/x", {"ostrel_0123456789ab_x", "Ostrel x", "port", "1.0"}, lines);
    Check(config.payload.front() == '{' && config.payload.back() == '}', "a config is no object");
    for (const char c : config.payload)
        Check(static_cast<unsigned char>(c) >= 0x20, "a raw control character in JSON");
    return 0;
}
