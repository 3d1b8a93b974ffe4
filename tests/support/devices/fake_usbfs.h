#pragma once
// Simulated usbfs nodes for the FTDI board tests: each path holds a chip
// that answers the usbfs calls as the kernel and an FT245R do (the device
// descriptor, the interface's driver, claiming, the vendor requests and the
// bulk bytes that drive the pins in bit-bang mode). Every call is logged in
// order per chip ("control 40 0b 01ff 0001", "bulk 02 a5", "read pins"), and
// any call can be made to fail with an errno. Each open node is a real
// descriptor (an eventfd) so that an event loop can watch it; Unplug() makes
// it readable, as the kernel makes a usbfs node that hangs up.

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ports/device_system.h"

namespace ostrel::testing {

struct FakeChip {
    std::uint16_t vendor = 0x0403;
    std::uint16_t product = 0x6001;
    std::string driver = "ftdi_sio";  // bound to interface 0; "" for none
    std::uint8_t pins = 0;            // D0-D7 as they are now
    std::uint8_t mask = 0;            // outputs, once in bit-bang mode
    bool bitBang = false;
    bool unplugged = false;  // every call fails with ENODEV, poll reports a hang-up
    int openError = 0;
    // A call's name ("open", "descriptor", "getdriver", "disconnect",
    // "claim", "reset", "bitmode", "pins", "bulk") -> errno.
    std::map<std::string, int> errors{};
    int pinsLength = 1;  // what the read-pins request returns
    std::vector<std::string> calls{};
};

class FakeUsbfs final : public DeviceSystem {
public:
    FakeChip& Add(const std::string& path, FakeChip chip = {}) {
        return m_chips[path] = std::move(chip);
    }
    int openDescriptors() const { return static_cast<int>(m_open.size()); }

    void Unplug(const std::string& path) {
        FakeChip& chip = m_chips.at(path);
        chip.unplugged = true;
        for (const auto& [fd, open] : m_open) {
            if (open == &chip)
                ::eventfd_write(fd, 1);
        }
    }

    int Open(const char* path, int flags) override {
        const auto it = m_chips.find(path);
        if (it == m_chips.end())
            return Error(ENOENT);
        FakeChip& chip = it->second;
        chip.calls.push_back(flags == (O_RDWR | O_CLOEXEC) ? "open" : "open other flags");
        if (const int err = Failure(chip, "open"))
            return Error(err);
        const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd >= 0)
            m_open[fd] = &chip;
        return fd;
    }

    long Read(int fd, void* buffer, unsigned long size) override {
        FakeChip* chip = Find(fd);
        if (!chip)
            return -1;
        chip->calls.push_back("descriptor");
        if (const int err = Failure(*chip, "descriptor"))
            return Error(err);
        std::uint8_t descriptor[18] = {18, 1, 0x00, 0x02, 0, 0, 0, 64};
        descriptor[8] = static_cast<std::uint8_t>(chip->vendor);
        descriptor[9] = static_cast<std::uint8_t>(chip->vendor >> 8);
        descriptor[10] = static_cast<std::uint8_t>(chip->product);
        descriptor[11] = static_cast<std::uint8_t>(chip->product >> 8);
        const unsigned long length = size < sizeof descriptor ? size : sizeof descriptor;
        std::memcpy(buffer, descriptor, length);
        return static_cast<long>(length);
    }

    int Ioctl(int fd, unsigned long request, void* arg) override {
        FakeChip* chip = Find(fd);
        if (!chip)
            return -1;
        switch (request) {
            case USBDEVFS_GETDRIVER: {
                auto* query = static_cast<usbdevfs_getdriver*>(arg);
                chip->calls.push_back("getdriver " + std::to_string(query->interface));
                if (const int err = Failure(*chip, "getdriver"))
                    return Error(err);
                if (query->interface != 0 || chip->driver.empty())
                    return Error(ENODATA);
                std::snprintf(query->driver, sizeof query->driver, "%s", chip->driver.c_str());
                return 0;
            }
            case USBDEVFS_IOCTL: {
                auto* command = static_cast<usbdevfs_ioctl*>(arg);
                if (command->ioctl_code != static_cast<int>(USBDEVFS_DISCONNECT))
                    return Error(ENOTTY);
                chip->calls.push_back("disconnect " + std::to_string(command->ifno));
                if (const int err = Failure(*chip, "disconnect"))
                    return Error(err);
                if (command->ifno != 0 || chip->driver.empty())
                    return Error(ENODATA);
                chip->driver.clear();
                return 0;
            }
            case USBDEVFS_CLAIMINTERFACE: {
                const unsigned interface = *static_cast<unsigned*>(arg);
                chip->calls.push_back("claim " + std::to_string(interface));
                if (const int err = Failure(*chip, "claim"))
                    return Error(err);
                if (interface != 0)
                    return Error(ENOENT);
                if (!chip->driver.empty())
                    return Error(EBUSY);
                chip->driver = "usbfs";
                return 0;
            }
            case USBDEVFS_CONTROL:
                return Control(*chip, *static_cast<usbdevfs_ctrltransfer*>(arg));
            case USBDEVFS_BULK: {
                auto& transfer = *static_cast<usbdevfs_bulktransfer*>(arg);
                std::string call = Hex("bulk", transfer.ep);
                for (unsigned i = 0; i < transfer.len; ++i)
                    call += Hex("", static_cast<const std::uint8_t*>(transfer.data)[i]);
                chip->calls.push_back(call);
                if (const int err = Failure(*chip, "bulk"))
                    return Error(err);
                if (transfer.ep != 0x02 || chip->driver != "usbfs")
                    return Error(ENOENT);
                if (chip->bitBang && transfer.len > 0) {
                    const std::uint8_t last =
                        static_cast<const std::uint8_t*>(transfer.data)[transfer.len - 1];
                    chip->pins =
                        static_cast<std::uint8_t>((chip->pins & ~chip->mask) | (last & chip->mask));
                }
                return static_cast<int>(transfer.len);
            }
            default:
                return Error(ENOTTY);
        }
    }

    int Poll(pollfd* fds, unsigned long count, int /*timeoutMs*/) override {
        int ready = 0;
        for (unsigned long i = 0; i < count; ++i) {
            const auto it = m_open.find(fds[i].fd);
            fds[i].revents = it == m_open.end()      ? POLLNVAL
                             : it->second->unplugged ? POLLHUP | POLLERR
                                                     : 0;
            ready += fds[i].revents != 0;
        }
        return ready;
    }

    int Close(int fd) override {
        FakeChip* chip = Find(fd);
        if (!chip)
            return -1;
        chip->calls.push_back("close");
        if (chip->driver == "usbfs")
            chip->driver.clear();  // usbfs lets the interface go; no driver binds again
        m_open.erase(fd);
        return ::close(fd);
    }

private:
    static int Error(int err) {
        errno = err;
        return -1;
    }
    static int Failure(const FakeChip& chip, const std::string& call) {
        if (chip.unplugged)
            return ENODEV;
        const auto it = chip.errors.find(call);
        return it == chip.errors.end() ? 0 : it->second;
    }
    static std::string Hex(const char* prefix, unsigned value, int digits = 2) {
        char text[32];
        std::snprintf(text, sizeof text, "%s %0*x", prefix, digits, value);
        return text;
    }

    // The chip's vendor requests, as the FT245R answers them.
    int Control(FakeChip& chip, usbdevfs_ctrltransfer& transfer) {
        const bool in = transfer.bRequestType & 0x80;
        const char* name = transfer.bRequest == 0x00   ? "reset"
                           : transfer.bRequest == 0x0b ? "bitmode"
                           : transfer.bRequest == 0x0c ? "pins"
                                                       : "other";
        chip.calls.push_back(Hex("control", transfer.bRequestType) + Hex("", transfer.bRequest) +
                             Hex("", transfer.wValue, 4) + Hex("", transfer.wIndex, 4) +
                             Hex("", transfer.wLength, 1));
        if (const int err = Failure(chip, name))
            return Error(err);
        if (chip.driver != "usbfs" && chip.driver != "ftdi_sio")
            return Error(ENOENT);
        if ((transfer.bRequestType & 0x7f) != 0x40 ||
            (transfer.wIndex != 0 && transfer.wIndex != 1))
            return Error(EPIPE);
        if (!in && transfer.bRequest == 0x00 && transfer.wLength == 0)
            return 0;
        if (!in && transfer.bRequest == 0x0b && transfer.wLength == 0) {
            chip.mask = static_cast<std::uint8_t>(transfer.wValue & 0xff);
            chip.bitBang = (transfer.wValue >> 8) == 0x01;
            return 0;
        }
        if (in && transfer.bRequest == 0x0c && transfer.wLength >= 1) {
            *static_cast<std::uint8_t*>(transfer.data) = chip.pins;
            return chip.pinsLength;
        }
        return Error(EPIPE);
    }

    FakeChip* Find(int fd) {
        const auto it = m_open.find(fd);
        if (it == m_open.end()) {
            errno = EBADF;
            return nullptr;
        }
        return it->second;
    }

    std::map<std::string, FakeChip> m_chips;
    std::map<int, FakeChip*> m_open;
};

}  // namespace ostrel::testing
