#include "ports/device_system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "ports/port_lock.h"

namespace ostrel {

int DeviceSystem::Open(const char* path, int flags) {
    return ::open(path, flags);
}
int DeviceSystem::Ioctl(int fd, unsigned long request, void* arg) {
    return ::ioctl(fd, request, arg);
}
int DeviceSystem::Poll(pollfd* fds, unsigned long count, int timeoutMs) {
    return ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
}
long DeviceSystem::Read(int fd, void* buffer, unsigned long size) {
    return ::read(fd, buffer, size);
}
int DeviceSystem::Close(int fd) {
    return ::close(fd);
}
int DeviceSystem::Lock(int fd) {
    return FlockExclusive(fd);
}

DeviceSystem& SystemDevice() {
    static DeviceSystem system;
    return system;
}

}  // namespace ostrel
