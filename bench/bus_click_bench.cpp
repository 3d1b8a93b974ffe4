// Click(i 0) round trips over the session bus to several services taken in
// turn, each after the one before has settled, so that whatever else the
// machine does slows all of them alike: a blocking sd-bus call from one
// thread, timed from the call to its reply. Prints one line per service:
//   click BUSNAME median_us N
//
//   bus_click_bench ROUNDS BUSNAME...

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

double CallMicroseconds(sd_bus* bus, const char* name) {
    const auto start = std::chrono::steady_clock::now();
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int result =
        sd_bus_call_method(bus, name, "/org/ostrel/Ostrel", "org.ostrel.Ostrel.Control", "Click",
                           &error, &reply, "i", 0);
    const auto end = std::chrono::steady_clock::now();
    if (result < 0) {
        std::fprintf(stderr, "bus_click_bench: Click to %s: %s\n", name,
                     error.message != nullptr ? error.message : "failed");
        std::exit(1);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return std::chrono::duration<double, std::micro>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bus_click_bench ROUNDS BUSNAME...\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        std::fprintf(stderr, "bus_click_bench: no session bus\n");
        return 1;
    }
    std::vector<std::vector<double>> samples(argc - 2);
    for (int round = -rounds / 10; round < rounds; ++round) {  // a tenth to warm up
        for (int i = 2; i < argc; ++i) {
            const double us = CallMicroseconds(bus, argv[i]);
            if (round >= 0)
                samples[i - 2].push_back(us);
            // The change signal and whatever the call woke have settled.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            while (sd_bus_process(bus, nullptr) > 0) {
            }
        }
    }
    for (int i = 2; i < argc; ++i) {
        std::vector<double>& s = samples[i - 2];
        std::nth_element(s.begin(), s.begin() + s.size() / 2, s.end());
        std::printf("click %s median_us %.1f %zu\n", argv[i], s[s.size() / 2], s.size());
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}
