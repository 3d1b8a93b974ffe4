#pragma once
// Simulated hidraw nodes for the relay board tests: each path holds a device
// that answers the hidraw calls as the kernel does for it, a relay board
// carrying out its commands the way the board's firmware does. Every call is
// logged in order per device ("set 00 ff 02 00 00 00 00 00 00", "get"), and
// any call can be made to fail with an errno. Each open node is a real
// descriptor (an eventfd) so that an event loop can watch it; Unplug() makes
// it readable, as the kernel makes a hidraw node that hangs up.

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ports/usbrelay/hid_protocol.h"

namespace ostrel::testing {

struct FakeDevice {
    std::uint32_t bus = 3;  // BUS_USB
    std::uint16_t vendor = 0x16c0;
    std::uint16_t product = 0x05df;
    std::string name = "www.dcttech.com USBRelay2";
    std::string serial = "QAAMZ";
    std::uint8_t relays = 0;  // bit n: relay n + 1 on
    bool unplugged = false;   // every call fails with ENODEV, poll reports a hang-up
    bool hungUp = false;      // poll reports a hang-up, the calls work as set
    int openError = 0;
    std::map<unsigned, int> errors{};  // ioctl number (_IOC_NR) -> errno
    int getLength = 9;                 // what HIDIOCGFEATURE returns
    int pendingInput = 0;              // input reports waiting to be read
    std::vector<std::string> calls{};
};

class FakeHidraw final : public DeviceSystem {
public:
    static constexpr unsigned kInfo = _IOC_NR(HIDIOCGRAWINFO);
    static constexpr unsigned kName = _IOC_NR(HIDIOCGRAWNAME(0));
    static constexpr unsigned kSetFeature = _IOC_NR(HIDIOCSFEATURE(0));
    static constexpr unsigned kGetFeature = _IOC_NR(HIDIOCGFEATURE(0));

    FakeDevice& Add(const std::string& path, FakeDevice device = {}) {
        return m_devices[path] = std::move(device);
    }
    FakeDevice& operator[](const std::string& path) { return m_devices.at(path); }
    int openDescriptors() const { return static_cast<int>(m_open.size()); }

    // Pulls the board at `path` out: every call fails with ENODEV and its
    // open descriptors become readable.
    void Unplug(const std::string& path) {
        FakeDevice& device = m_devices.at(path);
        device.unplugged = true;
        for (const auto& [fd, open] : m_open) {
            if (open == &device)
                ::eventfd_write(fd, 1);
        }
    }

    int Open(const char* path, int flags) override {
        const auto it = m_devices.find(path);
        if (it == m_devices.end()) {
            errno = ENOENT;
            return -1;
        }
        FakeDevice& device = it->second;
        device.calls.push_back(
            flags == (O_RDWR | O_CLOEXEC | O_NONBLOCK)     ? "open O_RDWR|O_CLOEXEC|O_NONBLOCK"
            : flags == (O_RDONLY | O_CLOEXEC | O_NONBLOCK) ? "open O_RDONLY|O_CLOEXEC|O_NONBLOCK"
                                                           : "open other flags");
        if (device.openError != 0 || device.unplugged) {
            errno = device.openError != 0 ? device.openError : ENODEV;
            return -1;
        }
        const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0)
            return -1;
        m_open[fd] = &device;
        return fd;
    }

    int Ioctl(int fd, unsigned long request, void* arg) override {
        FakeDevice* device = Find(fd);
        if (!device)
            return -1;
        const unsigned number = _IOC_NR(request);
        const unsigned size = _IOC_SIZE(request);
        auto* bytes = static_cast<std::uint8_t*>(arg);
        if (number == kSetFeature) {
            device->calls.push_back("set" + Hex(bytes, size));
        } else if (number == kGetFeature) {
            device->calls.push_back("get");
        }
        if (device->unplugged)
            return Error(ENODEV);
        if (const auto it = device->errors.find(number); it != device->errors.end())
            return Error(it->second);
        if (number == kInfo) {
            auto* info = static_cast<hidraw_devinfo*>(arg);
            info->bustype = device->bus;
            info->vendor = static_cast<std::int16_t>(device->vendor);
            info->product = static_cast<std::int16_t>(device->product);
            return 0;
        }
        if (number == kName) {
            const std::size_t length = std::min<std::size_t>(device->name.size(), size);
            std::memcpy(arg, device->name.data(), length);
            return static_cast<int>(length);
        }
        if (number == kSetFeature) {
            // No report numbers: byte 0 is 0 and the board gets the rest.
            if (size < 3 || bytes[0] != 0)
                return Error(EINVAL);
            Carry(*device, bytes[1], bytes[2]);
            return static_cast<int>(size);
        }
        if (number == kGetFeature) {
            if (size < 9 || bytes[0] != 0)
                return Error(EINVAL);
            std::uint8_t report[9] = {0};
            std::memcpy(report + 1, device->serial.data(),
                        std::min<std::size_t>(5, device->serial.size()));
            report[8] = device->relays;
            std::memcpy(bytes, report, sizeof report);
            return device->getLength;
        }
        return Error(ENOTTY);
    }

    int Poll(pollfd* fds, unsigned long count, int /*timeoutMs*/) override {
        int ready = 0;
        for (unsigned long i = 0; i < count; ++i) {
            FakeDevice* device = m_open.count(fds[i].fd) ? m_open[fds[i].fd] : nullptr;
            fds[i].revents = !device                               ? POLLNVAL
                             : device->unplugged || device->hungUp ? POLLIN | POLLHUP | POLLERR
                             : device->pendingInput > 0            ? POLLIN
                                                                   : 0;
            ready += fds[i].revents != 0;
        }
        return ready;
    }

    long Read(int fd, void* /*buffer*/, unsigned long size) override {
        FakeDevice* device = Find(fd);
        if (!device)
            return -1;
        device->calls.push_back("read");
        if (device->unplugged)
            return Error(ENODEV);
        if (device->pendingInput == 0)
            return Error(EAGAIN);
        --device->pendingInput;
        return static_cast<long>(std::min<unsigned long>(size, 8));
    }

    int Close(int fd) override {
        FakeDevice* device = Find(fd);
        if (!device)
            return -1;
        device->calls.push_back("close");
        m_open.erase(fd);
        std::erase(m_locks, fd);
        return ::close(fd);
    }

    // As flock(LOCK_EX | LOCK_NB) on the node: refused while another open
    // descriptor of the same device holds it (the eventfds share one inode,
    // so the real call cannot tell the devices apart).
    int Lock(int fd) override {
        FakeDevice* device = Find(fd);
        if (!device)
            return -1;
        for (const int held : m_locks) {
            if (held != fd && m_open.at(held) == device)
                return Error(EWOULDBLOCK);
        }
        m_locks.push_back(fd);
        return 0;
    }

private:
    static int Error(int err) {
        errno = err;
        return -1;
    }

    static std::string Hex(const std::uint8_t* bytes, unsigned size) {
        std::string text;
        char byte[4];
        for (unsigned i = 0; i < size; ++i) {
            std::snprintf(byte, sizeof byte, " %02x", bytes[i]);
            text += byte;
        }
        return text;
    }

    // What the board's firmware does with a command.
    static void Carry(FakeDevice& device, std::uint8_t command, std::uint8_t relay) {
        const auto bit =
            static_cast<std::uint8_t>(relay >= 1 && relay <= 8 ? 1u << (relay - 1) : 0);
        switch (command) {
            case 0xff:
                device.relays |= bit;
                break;
            case 0xfd:
                device.relays &= static_cast<std::uint8_t>(~bit);
                break;
            case 0xfe:
                device.relays = 0xff;
                break;
            case 0xfc:
                device.relays = 0;
                break;
            default:
                break;
        }
    }

    std::vector<int> m_locks;  // descriptors holding their device's lock

    FakeDevice* Find(int fd) {
        const auto it = m_open.find(fd);
        if (it == m_open.end()) {
            errno = EBADF;
            return nullptr;
        }
        return it->second;
    }

    std::map<std::string, FakeDevice> m_devices;
    std::map<int, FakeDevice*> m_open;
};

}  // namespace ostrel::testing
