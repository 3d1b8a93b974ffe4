#pragma once
// ostrelctl's commands, one row each: its name, its usage and summary for
// --help, what it takes after its name, and its handler. The command line is
// read once into Arguments by the row's Takes; the handler gets them with
// the session that finds the instance on first use (a command that needs no
// Ostrel, such as `ports`, never joins the bus).
//
// A new command adds a row to kCommands (commands.cpp) and its handler; a
// new kind of argument adds a Takes and its reading in ReadArguments.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/bus_client.h"

namespace ostrel::ctl {

// What a command takes after its name.
enum class Takes {
    Nothing,              // ports, watch, reload
    Line,                 // click LINE
    OptionalLine,         // get [LINE]
    LineAndOptionalTime,  // pulse LINE [TIME]
    LineStates,           // set LINE=on|off... (or the older set LINE on|off)
};

// A line as the user named it: a bit number (any whole number; the program
// checks its range) or a caption.
struct LineName {
    std::optional<std::int32_t> bit;
    std::string caption;
};

struct Arguments {
    std::vector<LineName> lines;
    std::vector<bool> states;                  // for set: one per line
    std::optional<std::int32_t> milliseconds;  // for pulse: none, the line's own
    bool newToken = false;                     // web --new-token
};

// The instance a command talks to, found on first use: by its bus name when
// --port names one port, else with one listing of the bus's names.
class Session {
public:
    explicit Session(std::optional<std::string> port) : m_port(std::move(port)) {}
    // Throws Failure: no bus, no instance, several and no --port.
    const Instance& instance();

private:
    void Choose();

    std::optional<std::string> m_port;
    BusPtr m_bus;
    std::optional<Instance> m_instance;
};

struct Command {
    std::string_view name;
    std::string_view usage;    // what follows the name in the help ("LINE [TIME]")
    std::string_view summary;  // for the help; a "\n" continues on the next line
    Takes takes;
    int (*run)(Session& session, const Arguments& arguments);
};

std::span<const Command> Commands();

// The row named `name`, or nullptr.
const Command* FindCommand(std::string_view name);

// The words after the command's name read by its Takes. Throws Failure
// (status 2) naming what is wrong.
Arguments ReadArguments(const Command& command, std::span<const std::string> words);

// The commands' part of the help.
std::string CommandsHelp();

}  // namespace ostrel::ctl
