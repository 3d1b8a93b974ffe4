#pragma once
// Running the built program and its client inside the test virtual machine
// (brought there with their libraries by guest_programs.sh): starting a
// program with its output in a file, a private session bus, ostrelctl runs and
// what `ostrelctl get` reports.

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

namespace ostrel::vm {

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

}  // namespace ostrel::vm
