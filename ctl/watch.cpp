#include "ctl/watch.h"

#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "base/text.h"
#include "control/instance_names.h"
#include "ctl/ctl.h"

namespace ostrel::ctl {

namespace {

constexpr char kDaemon[] = "org.freedesktop.DBus";

struct SlotUnref {
    void operator()(sd_bus_slot* slot) const noexcept { sd_bus_slot_unref(slot); }
};
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotUnref>;

struct WatchState {
    std::optional<std::pair<std::uint8_t, std::uint8_t>> last;
    bool gone = false;
};

// The time now as "2026-12-21T17:20:05.123+01:00" ("Z" for UTC).
std::string Now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char text[48];
    std::size_t size = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    size += std::snprintf(text + size, sizeof text - size, ".%03ld", now.tv_nsec / 1'000'000);
    const long offset = local.tm_gmtoff / 60;
    if (offset == 0) {
        std::snprintf(text + size, sizeof text - size, "Z");
    } else {
        std::snprintf(text + size, sizeof text - size, "%c%02ld:%02ld", offset < 0 ? '-' : '+',
                      (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
    }
    return text;
}

std::string Bits(std::uint8_t byte) {
    std::string bits(8, '0');
    for (int bit = 0; bit < 8; ++bit) {
        if ((byte >> bit) & 1)
            bits[7 - bit] = '1';
    }
    return bits;
}

int OnChanged(sd_bus_message* message, void* data, sd_bus_error*) {
    auto& state = *static_cast<WatchState*>(data);
    std::uint8_t levels = 0;
    std::uint8_t indicators = 0;
    const char* source = nullptr;
    if (sd_bus_message_read(message, "yys", &levels, &indicators, &source) < 0)
        return 0;
    if (state.last && state.last->first == levels && state.last->second == indicators)
        return 0;
    state.last = {levels, indicators};
    std::string line = Now() + " levels " + Bits(levels) + " indicators " + Bits(indicators);
    if (source != nullptr && source[0] != '\0')
        line += " " + Escaped(source, std::string::npos);
    line += '\n';
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

int OnOwnerChanged(sd_bus_message* message, void* data, sd_bus_error*) {
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) >= 0 && after != nullptr &&
        after[0] == '\0')
        static_cast<WatchState*>(data)->gone = true;
    return 0;
}

[[noreturn]] void CannotWatch(const Instance& instance, int error) {
    throw Failure{kRuntimeError,
                  "cannot watch " + instance.busName() + ": " + std::strerror(-error)};
}

// The unique name of the connection that owns the instance's name now, so
// that only its signals are taken; empty when no one owns it.
std::string Owner(const Instance& instance) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int result =
        sd_bus_call_method(instance.bus(), kDaemon, "/org/freedesktop/DBus", kDaemon,
                           "GetNameOwner", &error, &reply, "s", instance.busName().c_str());
    sd_bus_error_free(&error);
    if (result < 0)
        return {};
    const MessagePtr owned(reply);
    return ReadString(reply);
}

}  // namespace

void Watch(const Instance& instance) {
    WatchState state;
    sd_bus* bus = instance.bus();
    // Gone first, so that an end between here and the state read is seen.
    const std::string goneRule = "type='signal',sender='org.freedesktop.DBus',interface='" +
                                 std::string(kDaemon) + "',member='NameOwnerChanged',arg0='" +
                                 instance.busName() + "'";
    sd_bus_slot* slot = nullptr;
    if (const int result = sd_bus_add_match(bus, &slot, goneRule.c_str(), OnOwnerChanged, &state);
        result < 0)
        CannotWatch(instance, result);
    const SlotPtr goneSlot(slot);
    const std::string owner = Owner(instance);
    if (owner.empty())
        throw Failure{kNotRunning, "Ostrel is no longer running"};
    if (const int result = sd_bus_match_signal(bus, &slot, owner.c_str(), control::kObjectPath,
                                               control::kInterface, "Changed", OnChanged, &state);
        result < 0)
        CannotWatch(instance, result);
    const SlotPtr changedSlot(slot);
    // The state now, which the first change is measured against.
    const std::uint8_t levels = ReadByte(instance.Call("GetLevels").get());
    state.last = {levels, ReadByte(instance.Call("GetIndicators").get())};
    while (!state.gone) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0)
            throw Failure{kNotRunning, "Ostrel is no longer running"};
        if (processed == 0 && !state.gone && sd_bus_wait(bus, UINT64_MAX) < 0)
            throw Failure{kNotRunning, "Ostrel is no longer running"};
    }
    throw Failure{kNotRunning, "Ostrel is no longer running"};
}

}  // namespace ostrel::ctl
