// Stands in for systemd's notification socket: binds a datagram socket at
// the path given, prints each message it receives on one line (the message's
// own line breaks become ';'), and ends after the given number of messages or
// when the time is up (status 1).
//   service_notify_probe <socket path> <messages> <milliseconds>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ostrel::testing {

int ProbeMain(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: service_notify_probe <socket path> <messages> <milliseconds>\n");
        return 2;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("service_notify_probe: bind");
        return 1;
    }
    int left = std::atoi(argv[2]);
    const int timeout = std::atoi(argv[3]);
    while (left > 0) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, timeout) != 1) {
            std::fprintf(stderr, "service_notify_probe: no message within %d ms\n", timeout);
            return 1;
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0)
            return 1;
        std::string message(buffer, static_cast<std::size_t>(n));
        for (char& c : message)
            c = c == '\n' ? ';' : c;
        std::printf("%s\n", message.c_str());
        std::fflush(stdout);
        --left;
    }
    return 0;
}

}  // namespace ostrel::testing

int main(int argc, char** argv) {
    return ostrel::testing::ProbeMain(argc, argv);
}
