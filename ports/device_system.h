#pragma once
// The one seam through which the USB backends (the relay boards' hidraw
// nodes, the FTDI boards' usbfs nodes) make their system calls, so that
// tests can stand in a simulated device and make each call fail.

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
    // flock(fd, LOCK_EX | LOCK_NB) (ports/port_lock.h): one program drives
    // a device that the kernel lets several open at a time.
    virtual int Lock(int fd);
};

// The real calls.
DeviceSystem& SystemDevice();

struct DeviceOptions {
    DeviceSystem* system = nullptr;  // nullptr: SystemDevice()
    // Prefixes /dev and /sys ("" on a running system; tests pass a fake tree).
    std::string root;
};

}  // namespace ostrel
