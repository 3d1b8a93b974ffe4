#pragma once
// The one seam through which the USB backends (the relay boards' hidraw
// nodes, the FTDI boards' usbfs nodes) make their system calls, so that
// tests can stand in a simulated device and make each call fail.

#include <sys/types.h>

#include <string>

struct pollfd;

namespace ostrel {

// Each call returns what the POSIX call returns and leaves errno set on
// failure.
class DeviceSystem {
public:
    virtual ~DeviceSystem() = default;
    virtual int Open(const char* path, int flags);
    virtual int Ioctl(int fd, unsigned long request, void* arg);
    virtual int Poll(pollfd* fds, unsigned long count, int timeoutMs);
    virtual long Read(int fd, void* buffer, unsigned long size);
    virtual int Close(int fd);
};

// The real calls.
DeviceSystem& SystemDevice();

struct DeviceOptions {
    DeviceSystem* system = nullptr;  // nullptr: SystemDevice()
    // Prefixes /dev and /sys ("" on a running system; tests pass a fake tree).
    std::string root;
};

// For a refused open's message: the name of user `uid` and of group `gid`,
// or the number where the system has no name for it.
std::string AccountName(uid_t uid);
std::string GroupName(gid_t gid);

}  // namespace ostrel
