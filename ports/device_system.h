#pragma once
// The one seam through which every backend (the parallel port's ppdev node,
// the relay boards' hidraw nodes, the FTDI boards' usbfs nodes, the GPIO
// chips) makes its system calls, and the one environment each is given, so
// that tests can stand in a simulated device and make each call fail.

#include <string>

struct pollfd;
struct stat;

namespace ostrel {

// Each call returns what the POSIX call returns and leaves errno set on
// failure.
class DeviceSystem {
public:
    virtual ~DeviceSystem() = default;
    virtual int Stat(const char* path, struct stat* info);
    virtual int Open(const char* path, int flags);
    virtual int Ioctl(int fd, unsigned long request, void* arg);
    virtual int Poll(pollfd* fds, unsigned long count, int timeoutMs);
    virtual long Read(int fd, void* buffer, unsigned long size);
    virtual int Close(int fd);
    // flock(fd, LOCK_EX | LOCK_NB) (ports/port_lock.h): one program drives
    // a device that the kernel lets several open at a time.
    virtual int Lock(int fd);
    // A non-blocking socket on which the kernel announces device events (its
    // uevent netlink group, open to every user), or -1 with errno set.
    virtual int OpenDeviceEvents();
    // One announcement from that socket, as recv(2) without waiting.
    virtual long Receive(int fd, void* buffer, unsigned long size);
};

// The real calls.
DeviceSystem& SystemDevice();

struct DeviceOptions {
    DeviceSystem* system = nullptr;  // nullptr: SystemDevice()
    // Prefixes /dev, /sys and /proc ("" on a running system; tests pass a
    // fake tree).
    std::string root;
};

}  // namespace ostrel
