#include "ports/device_system.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ports/port_lock.h"

namespace ostrel {

int DeviceSystem::Stat(const char* path, struct stat* info) {
    return ::stat(path, info);
}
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
int DeviceSystem::OpenDeviceEvents() {
    const int fd =
        ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0)
        return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1;  // the kernel's own announcements
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}
long DeviceSystem::Receive(int fd, void* buffer, unsigned long size) {
    return ::recv(fd, buffer, size, MSG_DONTWAIT);
}

DeviceSystem& SystemDevice() {
    static DeviceSystem system;
    return system;
}

}  // namespace ostrel
