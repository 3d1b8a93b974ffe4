// Launch time and peak memory of two programs that print "first-paint" at
// their first painted main window and end there (first_paint.h).
//
//   launch_bench RUNS NAME_A PROGRAM_A NAME_B PROGRAM_B
//
// Runs each program RUNS times, alternating A and B after one unmeasured
// warm-up run of each, in the current directory and environment. The time is
// from fork to the marker on the child's stdout; the peak resident set size
// is the child's ru_maxrss. Prints one line per program:
//
//   launch NAME median_ms MEDIAN_MS min_ms MIN_MS rss_kb MEDIAN_KB
//
// and exits non-zero if a run does not print the marker or fails.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Sample {
    double ms = 0;
    long rssKb = 0;
};

bool RunOnce(const char* program, Sample& sample) {
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(program, program, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    bool marked = false;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (!marked && out.find("first-paint\n") != std::string::npos) {
            sample.ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            marked = true;
        }
    }
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child)
        return false;
    sample.rssKb = usage.ru_maxrss;
    if (!marked || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s: no first paint (status %d):\n%s\n", program, status, out.c_str());
        return false;
    }
    return true;
}

template <typename T>
T Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s RUNS NAME_A PROGRAM_A NAME_B PROGRAM_B\n", argv[0]);
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const char* names[2] = {argv[2], argv[4]};
    const char* programs[2] = {argv[3], argv[5]};
    std::vector<Sample> samples[2];
    for (int p = 0; p < 2; ++p) {
        Sample warmUp;
        if (!RunOnce(programs[p], warmUp))
            return 1;
    }
    for (int r = 0; r < runs; ++r) {
        for (int p = 0; p < 2; ++p) {
            Sample s;
            if (!RunOnce(programs[p], s))
                return 1;
            samples[p].push_back(s);
        }
    }
    for (int p = 0; p < 2; ++p) {
        std::vector<double> ms;
        std::vector<long> rss;
        for (const Sample& s : samples[p]) {
            ms.push_back(s.ms);
            rss.push_back(s.rssKb);
        }
        std::printf("launch %s median_ms %.2f min_ms %.2f rss_kb %ld\n", names[p], Median(ms),
                    *std::min_element(ms.begin(), ms.end()), Median(rss));
    }
    return 0;
}
