#pragma once
// Running the built program and its client inside the test virtual machine
// (brought there with their libraries by guest_programs.sh): starting a
// program with its output in a file, a private session bus, ostrelctl runs and
// what `ostrelctl get` reports, the commands a walk through every mode gives
// and the checks on the lines they leave, and the end of a program whose
// device was unplugged.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vm/probe_support.h"

namespace ostrel::testing {

inline constexpr const char* kGuestProgram = "/bin/ostrel";
inline constexpr const char* kGuestClient = "/bin/ostrelctl";

// Starts `argv` with its standard output and error going to `output`.
inline pid_t StartProgram(const std::vector<std::string>& argv, const char* output) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return child;
}

inline std::string ReadText(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether `ready` holds within `seconds`, asked every 100 ms.
inline bool WaitFor(const std::function<bool()>& ready, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready())
            return true;
        ::usleep(100000);
    }
    return ready();
}

// A private session bus for the guest's programs, with the environment the
// program needs without a display; ended when it goes.
class GuestSession {
public:
    static constexpr const char* kBus = "/tmp/bus";

    GuestSession() {
        ::mkdir("/tmp/xdg", 0700);
        ::setenv("XDG_RUNTIME_DIR", "/tmp/xdg", 1);
        ::setenv("HOME", "/tmp", 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", (std::string("unix:path=") + kBus).c_str(), 1);
        m_bus = StartProgram({"/bin/dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf",
                              "--nofork", std::string("--address=unix:path=") + kBus},
                             "/tmp/dbus.out");
        m_runs = WaitFor([] { return ::access(kBus, F_OK) == 0; }, 10);
    }
    ~GuestSession() {
        ::kill(m_bus, SIGTERM);
        int status = 0;
        ::waitpid(m_bus, &status, 0);
    }
    GuestSession(const GuestSession&) = delete;
    GuestSession& operator=(const GuestSession&) = delete;

    bool runs() const noexcept { return m_runs; }

private:
    pid_t m_bus = -1;
    bool m_runs = false;
};

// What one ostrelctl run ended with.
struct ClientRun {
    int status = -1;
    std::string out;
};

// Runs ostrelctl --port `port` with `arguments` to its end.
inline ClientRun RunClient(const std::string& port, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {kGuestClient, "--port", port});
    const pid_t child = StartProgram(arguments, "/tmp/ostrelctl.out");
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText("/tmp/ostrelctl.out")};
}

// The levels `ostrelctl get` reported (its lines: number, caption, mode,
// level), bit n for line n; -1 when it failed.
inline int LevelsOf(const ClientRun& get) {
    if (get.status != 0)
        return -1;
    int levels = 0;
    std::istringstream lines(get.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string bit, caption, mode, level;
        if (std::getline(fields, bit, '\t') && std::getline(fields, caption, '\t') &&
            std::getline(fields, mode, '\t') && std::getline(fields, level, '\t') && level == "1")
            levels |= 1 << std::atoi(bit.c_str());
    }
    return levels;
}

// After `step`: checks that `ostrelctl get` (`get`) reads `lines` and that the
// hardware holds them too (`holds`; `held` says what it holds: "board
// drives 00101000").
inline void CheckProgramLines(const std::string& step, std::uint8_t lines, const ClientRun& get,
                              bool holds, const std::string& held) {
    const int levels = LevelsOf(get);
    Check(holds && levels == lines,
          step + ": " + held + ", ostrelctl get reads " +
              (levels < 0 ? std::string("nothing") : Bits(static_cast<unsigned>(levels))) +
              ", expected " + Bits(lines));
}

// One ostrelctl command to the running program and the lines it leaves.
struct ClientStep {
    std::vector<std::string> command;
    const char* what;
    std::uint8_t lines;
};

// After the start-up on kEveryMode: a click, press, release or pulse on each
// mode through ostrelctl, with the lines each leaves.
inline std::vector<ClientStep> EveryModeClientSteps() {
    return {
        {{"click", "0"}, "toggle bit 0 on", 0x29},
        {{"click", "0"}, "toggle bit 0 off", 0x28},
        {{"press", "1"}, "momentary bit 1 pressed", 0x2a},
        {{"release", "1"}, "momentary bit 1 released", 0x28},
        {{"press", "2"}, "latched bit 2 pressed", 0x2c},
        {{"release", "2"}, "latched bit 2 released", 0x28},
        {{"click", "4"}, "group 1: click bit 4", 0x30},
        {{"click", "6"}, "group 2: click bit 6", 0x50},
        {{"click", "3"}, "group 1: click bit 3", 0x48},
        {{"pulse", "1", "100"}, "a pulse on momentary bit 1 ends low", 0x48},
    };
}

// Runs each of `steps` through ostrelctl --port `port`, checks that it
// succeeds, then checks the lines with `expect`.
inline void RunClientSteps(const std::string& port, const std::vector<ClientStep>& steps,
                           const std::function<void(const std::string&, std::uint8_t)>& expect) {
    for (const ClientStep& step : steps) {
        const ClientRun ran = RunClient(port, step.command);
        Check(ran.status == 0,
              "ostrelctl " + step.command[0] + " " + step.command[1] + " succeeds " + ran.out);
        expect(step.what, step.lines);
    }
}

// Once `program`'s device was unplugged: checks that within 10 s it writes
// error 68 to `output` with `naming` (`what` says so); then, as it now shows
// its error box, ends it as a user closing the session would and checks that
// it ends.
inline void CheckUnplugReported(pid_t program, const char* output, const std::string& naming,
                                const std::string& what) {
    const bool reported = WaitFor(
        [&] {
            const std::string out = ReadText(output);
            return out.find("Run-time error '68'") != std::string::npos &&
                   out.find(naming) != std::string::npos;
        },
        10);
    Check(reported, what + ReadText(output));
    ::kill(program, SIGTERM);
    int status = 0;
    Check(WaitFor([&] { return ::waitpid(program, &status, WNOHANG) == program; }, 10),
          "the program ends");
}

}  // namespace ostrel::testing
