#pragma once
// A machine with several simulated devices behind the one system-call seam a
// program's backends share: each node is opened on the first device that
// has it, and every later call on a descriptor goes to the device that gave
// it; the kernel's device events and what no device has come from the last
// one (a FakeGpio answers those as the real system would).

#include <poll.h>

#include <cerrno>
#include <initializer_list>
#include <map>
#include <vector>

#include "ports/device_system.h"

namespace ostrel::testing {

class FakeMachine final : public DeviceSystem {
public:
    // The devices must outlive the machine; at least one.
    FakeMachine(std::initializer_list<DeviceSystem*> devices) : m_devices(devices) {}

    int Stat(const char* path, struct stat* info) override { return Last().Stat(path, info); }
    int Open(const char* path, int flags) override {
        for (DeviceSystem* device : m_devices) {
            const int fd = device->Open(path, flags);
            if (fd >= 0) {
                m_owners[fd] = device;
                return fd;
            }
            if (errno != ENOENT)
                return -1;
        }
        return -1;
    }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        return Owner(fd).Ioctl(fd, request, arg);
    }
    int Poll(pollfd* fds, unsigned long count, int timeoutMs) override;
    long Read(int fd, void* buffer, unsigned long size) override {
        return Owner(fd).Read(fd, buffer, size);
    }
    int Close(int fd) override {
        DeviceSystem& owner = Owner(fd);
        m_owners.erase(fd);
        return owner.Close(fd);
    }
    int Lock(int fd) override { return Owner(fd).Lock(fd); }
    int OpenDeviceEvents() override {
        const int fd = Last().OpenDeviceEvents();
        if (fd >= 0)
            m_owners[fd] = &Last();
        return fd;
    }
    long Receive(int fd, void* buffer, unsigned long size) override {
        return Owner(fd).Receive(fd, buffer, size);
    }

private:
    DeviceSystem& Last() { return *m_devices.back(); }
    DeviceSystem& Owner(int fd) {
        const auto it = m_owners.find(fd);
        return it == m_owners.end() ? Last() : *it->second;
    }

    std::vector<DeviceSystem*> m_devices;
    std::map<int, DeviceSystem*> m_owners;
};

// A poll is on one backend's descriptors, all given by one device.
inline int FakeMachine::Poll(pollfd* fds, unsigned long count, int timeoutMs) {
    return Owner(count > 0 ? fds[0].fd : -1).Poll(fds, count, timeoutMs);
}

}  // namespace ostrel::testing
