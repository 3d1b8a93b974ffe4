#pragma once
// ostrelctl's side of the session bus (libsystemd's sd-bus, one thread): the
// connection, the instance a command talks to, its calls and replies, and
// what a failed call means for the exit status.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct sd_bus;
struct sd_bus_message;

namespace ostrel::ctl {

// What ends a command early: the line to print on standard error (without
// "ostrelctl: ") and the exit status; `usage` adds the hint to --help.
struct Failure {
    int status;
    std::string text;
    bool usage = false;
};

struct BusUnref {
    void operator()(sd_bus* bus) const noexcept;
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const noexcept;
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// Adds a call's arguments to its message; returns sd-bus's result (< 0 on
// failure).
using Append = std::function<int(sd_bus_message*)>;

inline constexpr std::uint64_t kDefaultTimeoutUs = 25'000'000;  // the D-Bus default

// The user's session bus. Throws Failure (status 3) when there is none.
BusPtr OpenSessionBus();

// Every name on the bus (one ListNames call). Throws Failure.
std::vector<std::string> ListNames(sd_bus* bus);

// One running Ostrel, by its bus name.
class Instance {
public:
    // `gone`: what to say when no one owns the name (a call finds the service
    // unknown).
    Instance(sd_bus* bus, std::string busName, std::string gone);

    const std::string& busName() const { return m_busName; }
    sd_bus* bus() const { return m_bus; }

    // Calls `method` of the control interface and returns its reply. Throws
    // Failure for an error reply: InvalidArgs status 2 with its message, a
    // run-time error status 1, an instance that is not there or does not
    // answer status 3.
    MessagePtr Call(const char* method, const Append& append = {},
                    std::uint64_t timeoutUs = kDefaultTimeoutUs) const;

private:
    [[noreturn]] void Fail(const char* name, const char* message, int error) const;

    sd_bus* m_bus;
    std::string m_busName;
    std::string m_gone;
};

// A reply's arguments, read in order. Each throws Failure (status 1) when the
// reply does not hold what the interface promises.
std::uint8_t ReadByte(sd_bus_message* reply);
std::string ReadString(sd_bus_message* reply);
std::vector<std::string> ReadStrings(sd_bus_message* reply);
std::vector<std::int32_t> ReadInts(sd_bus_message* reply);

}  // namespace ostrel::ctl
