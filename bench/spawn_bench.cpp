// Whole processes taken in turn: each command line is started (posix_spawn),
// waited for, and timed from the start to its end, with the context switches
// the kernel counted for it (wait4's rusage: voluntary and involuntary).
// Commands are separated by "--". Prints one line per command:
//   spawn INDEX median_us N csw_mean N status_failures N
//
//   spawn_bench ROUNDS -- CMD ARGS... -- CMD ARGS...

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Sample {
    double us;
    long switches;
    bool ok;
};

Sample RunOnce(const std::vector<char*>& command) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, command[0], nullptr, nullptr, command.data(), environ) != 0) {
        std::perror(command[0]);
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double, std::micro>(end - start).count(),
            usage.ru_nvcsw + usage.ru_nivcsw, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: spawn_bench ROUNDS -- CMD ARGS... [-- CMD ARGS...]\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    std::vector<std::vector<char*>> commands;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            if (!commands.empty())
                commands.back().push_back(nullptr);
            commands.emplace_back();
        } else {
            commands.back().push_back(argv[i]);
        }
    }
    commands.back().push_back(nullptr);
    std::vector<std::vector<Sample>> samples(commands.size());
    for (int round = -rounds / 10; round < rounds; ++round) {  // a tenth to warm up
        for (std::size_t c = 0; c < commands.size(); ++c) {
            const Sample sample = RunOnce(commands[c]);
            if (round >= 0)
                samples[c].push_back(sample);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    for (std::size_t c = 0; c < commands.size(); ++c) {
        std::vector<double> times;
        long switches = 0;
        int failures = 0;
        for (const Sample& s : samples[c]) {
            times.push_back(s.us);
            switches += s.switches;
            failures += s.ok ? 0 : 1;
        }
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        std::printf("spawn %zu median_us %.1f csw_mean %.2f status_failures %d\n", c,
                    times[times.size() / 2], double(switches) / double(samples[c].size()),
                    failures);
    }
    return 0;
}
