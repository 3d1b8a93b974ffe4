#pragma once
// Simulated GPIO chips for the GPIO port tests: each path holds a node (a
// GPIO chip's character device unless a test makes it another kind) and a chip that
// answers the GPIO character device's uAPI v2 calls as the kernel does,
// keeping each line's level (its wire) and direction and who holds it, and
// inverting the values of a request's active-low lines both ways. Every call is
// logged in order per chip ("request 0,1,2 ostrel as-is", "set mask 01 bits
// 01"), and any ioctl can be made to fail with an errno. Each line request
// is a real descriptor (an eventfd), and the device announcements a real
// socket, so that an event loop can watch them; Unplug() announces the chip's
// removal and hangs up its requests, as the kernel does.

#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ports/gpio/gpio_chips.h"

namespace ostrel::testing {

struct FakeLine {
    std::string name{};
    std::string consumer{};  // another holder's name
    bool used = false;       // held by another consumer
    bool output = false;
    bool high = false;
};

struct FakeChip {
    // The node: its file type and device number (the kernel gives GPIO chips
    // a dynamic major; sysfs tells the kind, see AddCharDeviceEntry()).
    mode_t type = S_IFCHR;
    unsigned major = 254;
    unsigned minor = 0;
    std::string label = "cp2112_gpio";
    std::vector<FakeLine> lines = std::vector<FakeLine>(8);
    bool unplugged = false;  // every call fails with ENODEV, requests hang up
    int openError = 0;
    std::map<unsigned, int> errors{};  // ioctl number (_IOC_NR) -> errno
    std::vector<std::string> calls{};

    // The levels of lines 0-7, bit n for line n.
    std::uint8_t levels() const {
        std::uint8_t bits = 0;
        for (std::size_t i = 0; i < lines.size() && i < 8; ++i)
            bits = static_cast<std::uint8_t>(bits | (lines[i].high ? 1u << i : 0u));
        return bits;
    }
    void SetLevels(std::uint8_t bits) {
        for (std::size_t i = 0; i < lines.size() && i < 8; ++i)
            lines[i].high = (bits >> i) & 1u;
    }
};

// Makes `root`/sys/dev/char/MAJOR:MINOR/subsystem name `subsystem` ("gpio",
// "tty", "misc"), as sysfs does for each character device.
inline void AddCharDeviceEntry(const std::string& root, unsigned major, unsigned minor,
                               const std::string& subsystem) {
    const std::filesystem::path entry = std::filesystem::path(root) / "sys/dev/char" /
                                        (std::to_string(major) + ":" + std::to_string(minor));
    std::filesystem::create_directories(entry);
    std::filesystem::create_symlink("../../../bus/" + subsystem, entry / "subsystem");
}

class FakeGpio final : public DeviceSystem {
    // An open chip or line request.
    struct Handle {
        FakeChip* chip;
        bool request;                   // a line request, not the chip itself
        std::vector<unsigned> offsets;  // the request's lines
        std::uint64_t activeLow = 0;    // bit i: the request's line i is active-low
    };

public:
    static constexpr unsigned kChipInfo = _IOC_NR(GPIO_GET_CHIPINFO_IOCTL);
    static constexpr unsigned kLineInfo = _IOC_NR(GPIO_V2_GET_LINEINFO_IOCTL);
    static constexpr unsigned kGetLine = _IOC_NR(GPIO_V2_GET_LINE_IOCTL);
    static constexpr unsigned kSetConfig = _IOC_NR(GPIO_V2_LINE_SET_CONFIG_IOCTL);
    static constexpr unsigned kGetValues = _IOC_NR(GPIO_V2_LINE_GET_VALUES_IOCTL);
    static constexpr unsigned kSetValues = _IOC_NR(GPIO_V2_LINE_SET_VALUES_IOCTL);

    FakeChip& Add(const std::string& path, FakeChip chip = {}) {
        return m_chips[path] = std::move(chip);
    }
    FakeChip& operator[](const std::string& path) { return m_chips.at(path); }
    int openDescriptors() const { return static_cast<int>(m_open.size() + m_events.size()); }
    // Whether OpenDeviceEvents() fails (with EPERM), as in a restricted sandbox.
    bool noDeviceEvents = false;

    // Pulls the chip at `path` out: every call fails with ENODEV, its line
    // requests become readable and its removal is announced.
    void Unplug(const std::string& path) {
        FakeChip& chip = m_chips.at(path);
        chip.unplugged = true;
        for (const auto& [fd, open] : m_open) {
            if (open.chip == &chip && open.request)
                ::eventfd_write(fd, 1);
        }
        const std::string name = path.substr(path.rfind('/') + 1);
        Announce("remove@/devices/virtual/misc/uhid/0003:10C4:EA90.0001/" + name,
                 {"ACTION=remove", "SUBSYSTEM=gpio", "DEVNAME=/dev/" + name});
    }

    // Announces a device event to every device-event socket.
    void Announce(const std::string& header, const std::vector<std::string>& fields = {}) {
        std::string message = header + '\0';
        for (const std::string& field : fields)
            message += field + '\0';
        for (const auto& [fd, writer] : m_events)
            ::send(writer, message.data(), message.size(), MSG_DONTWAIT);
    }

    int Stat(const char* path, struct stat* info) override {
        const auto it = m_chips.find(path);
        if (it == m_chips.end())
            return ::stat(path, info);
        std::memset(info, 0, sizeof *info);
        info->st_mode = it->second.type | 0600;
        info->st_rdev = makedev(it->second.major, it->second.minor);
        return 0;
    }

    int Open(const char* path, int flags) override {
        const auto it = m_chips.find(path);
        if (it == m_chips.end())
            return Error(ENOENT);
        FakeChip& chip = it->second;
        chip.calls.push_back(
            flags == (O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) ? "open" : "open other flags");
        if (chip.openError != 0 || chip.unplugged)
            return Error(chip.openError != 0 ? chip.openError : ENODEV);
        return Descriptor({&chip, false, {}});
    }

    int Ioctl(int fd, unsigned long request, void* arg) override {
        const auto it = m_open.find(fd);
        if (it == m_open.end())
            return Error(EBADF);
        Handle& open = it->second;
        FakeChip& chip = *open.chip;
        const unsigned number = _IOC_NR(request);
        Log(chip, open, number, arg);
        if (chip.unplugged)
            return Error(ENODEV);
        if (const auto e = chip.errors.find(number); e != chip.errors.end())
            return Error(e->second);
        if (!open.request)
            return ChipCall(chip, request, arg);
        return LineCall(chip, open, request, arg);
    }

    int OpenDeviceEvents() override {
        if (noDeviceEvents)
            return Error(EPERM);
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
            return -1;
        m_events[ends[0]] = ends[1];
        return ends[0];
    }

    long Receive(int fd, void* buffer, unsigned long size) override {
        if (!m_events.count(fd))
            return Error(EBADF);
        return ::recv(fd, buffer, size, MSG_DONTWAIT);
    }

    int Poll(pollfd* fds, unsigned long count, int /*timeoutMs*/) override {
        int ready = 0;
        for (unsigned long i = 0; i < count; ++i) {
            if (m_events.count(fds[i].fd)) {
                ready += ::poll(&fds[i], 1, 0);
                continue;
            }
            const auto it = m_open.find(fds[i].fd);
            fds[i].revents = it == m_open.end()           ? POLLNVAL
                             : it->second.chip->unplugged ? POLLIN | POLLHUP | POLLERR
                                                          : 0;
            ready += fds[i].revents != 0;
        }
        return ready;
    }

    int Close(int fd) override {
        if (const auto events = m_events.find(fd); events != m_events.end()) {
            ::close(events->second);
            m_events.erase(events);
            return ::close(fd);
        }
        const auto it = m_open.find(fd);
        if (it == m_open.end())
            return Error(EBADF);
        Handle& open = it->second;
        open.chip->calls.push_back(open.request ? "release" : "close");
        for (const unsigned offset : open.offsets) {
            open.chip->lines[offset].used = false;
            open.chip->lines[offset].consumer.clear();
        }
        m_open.erase(it);
        return ::close(fd);
    }

private:
    static int Error(int err) {
        errno = err;
        return -1;
    }

    static std::string Mask(std::uint64_t bits) {
        char text[20];
        std::snprintf(text, sizeof text, "%02llx", static_cast<unsigned long long>(bits));
        return text;
    }

    int Descriptor(Handle open) {
        const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd >= 0)
            m_open[fd] = std::move(open);
        return fd;
    }

    static void Log(FakeChip& chip, const Handle& open, unsigned number, void* arg) {
        if (number == kChipInfo) {
            chip.calls.push_back("chipinfo");
        } else if (number == kLineInfo) {
            chip.calls.push_back("lineinfo " +
                                 std::to_string(static_cast<gpio_v2_line_info*>(arg)->offset));
        } else if (number == kGetLine) {
            const auto* request = static_cast<gpio_v2_line_request*>(arg);
            std::string text = "request ";
            for (unsigned i = 0; i < request->num_lines; ++i)
                text += (i ? "," : "") + std::to_string(request->offsets[i]);
            text +=
                std::string(" ") + request->consumer +
                (request->config.flags == 0 ? " as-is" : " flags " + Mask(request->config.flags));
            chip.calls.push_back(text);
        } else if (number == kGetValues) {
            chip.calls.push_back("get mask " + Mask(static_cast<gpio_v2_line_values*>(arg)->mask));
        } else if (number == kSetValues) {
            const auto* values = static_cast<gpio_v2_line_values*>(arg);
            chip.calls.push_back("set mask " + Mask(values->mask) + " bits " + Mask(values->bits));
        } else if (number == kSetConfig) {
            const auto* config = static_cast<gpio_v2_line_config*>(arg);
            std::string text = "config";
            text += config->flags == GPIO_V2_LINE_FLAG_OUTPUT ? " output"
                                                              : " flags " + Mask(config->flags);
            for (unsigned i = 0; i < config->num_attrs; ++i) {
                const auto& attr = config->attrs[i];
                if (attr.attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES)
                    text += " values " + Mask(attr.attr.values) + " mask " + Mask(attr.mask);
                if (attr.attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS)
                    text += " flags " + Mask(attr.attr.flags) + " mask " + Mask(attr.mask);
            }
            chip.calls.push_back(text);
        }
        (void)open;
    }

    int ChipCall(FakeChip& chip, unsigned long request, void* arg) {
        if (request == GPIO_GET_CHIPINFO_IOCTL) {
            auto* info = static_cast<gpiochip_info*>(arg);
            std::memset(info, 0, sizeof *info);
            std::snprintf(info->name, sizeof info->name, "gpiochip");
            std::strncpy(info->label, chip.label.c_str(), sizeof info->label - 1);
            info->lines = static_cast<std::uint32_t>(chip.lines.size());
            return 0;
        }
        if (request == GPIO_V2_GET_LINEINFO_IOCTL) {
            auto* info = static_cast<gpio_v2_line_info*>(arg);
            if (info->offset >= chip.lines.size())
                return Error(EINVAL);
            const unsigned offset = info->offset;
            const FakeLine& line = chip.lines[offset];
            std::memset(info, 0, sizeof *info);
            info->offset = offset;
            std::strncpy(info->name, line.name.c_str(), sizeof info->name - 1);
            std::strncpy(info->consumer, line.consumer.c_str(), sizeof info->consumer - 1);
            info->flags = (line.used ? GPIO_V2_LINE_FLAG_USED : 0) |
                          (line.output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT);
            return 0;
        }
        if (request == GPIO_V2_GET_LINE_IOCTL) {
            auto* lineRequest = static_cast<gpio_v2_line_request*>(arg);
            if (lineRequest->num_lines == 0 || lineRequest->num_lines > GPIO_V2_LINES_MAX)
                return Error(EINVAL);
            std::vector<unsigned> offsets;
            for (unsigned i = 0; i < lineRequest->num_lines; ++i) {
                const unsigned offset = lineRequest->offsets[i];
                if (offset >= chip.lines.size())
                    return Error(EINVAL);
                for (const unsigned taken : offsets) {
                    if (taken == offset)
                        return Error(EBUSY);  // the kernel finds the line held by the request
                }
                if (chip.lines[offset].used)
                    return Error(EBUSY);
                offsets.push_back(offset);
            }
            for (const unsigned offset : offsets) {
                chip.lines[offset].used = true;
                chip.lines[offset].consumer = lineRequest->consumer;
            }
            lineRequest->fd = Descriptor({&chip, true, offsets});
            return lineRequest->fd < 0 ? -1 : 0;
        }
        return Error(ENOTTY);
    }

    static int LineCall(FakeChip& chip, Handle& open, unsigned long request, void* arg) {
        const std::size_t count = open.offsets.size();
        if (request == GPIO_V2_LINE_GET_VALUES_IOCTL) {
            auto* values = static_cast<gpio_v2_line_values*>(arg);
            values->bits = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const bool inverted = (open.activeLow >> i) & 1u;
                if ((values->mask >> i) & 1u && chip.lines[open.offsets[i]].high != inverted)
                    values->bits |= std::uint64_t{1} << i;
            }
            return 0;
        }
        if (request == GPIO_V2_LINE_SET_VALUES_IOCTL) {
            auto* values = static_cast<gpio_v2_line_values*>(arg);
            for (std::size_t i = 0; i < count; ++i) {
                if (((values->mask >> i) & 1u) && !chip.lines[open.offsets[i]].output)
                    return Error(EPERM);  // the kernel sets outputs only
            }
            for (std::size_t i = 0; i < count; ++i) {
                if ((values->mask >> i) & 1u) {
                    chip.lines[open.offsets[i]].high =
                        (((values->bits ^ open.activeLow) >> i) & 1u) != 0;
                }
            }
            return 0;
        }
        if (request == GPIO_V2_LINE_SET_CONFIG_IOCTL) {
            auto* config = static_cast<gpio_v2_line_config*>(arg);
            if (config->flags & GPIO_V2_LINE_FLAG_OUTPUT) {
                std::uint64_t levels = 0;
                std::uint64_t given = 0;
                // Flags for some lines stand in for the general ones there.
                std::uint64_t activeLow =
                    config->flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW ? ~std::uint64_t{0} : 0;
                for (unsigned a = 0; a < config->num_attrs; ++a) {
                    if (config->attrs[a].attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES) {
                        levels = config->attrs[a].attr.values;
                        given = config->attrs[a].mask;
                    }
                    if (config->attrs[a].attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS) {
                        const std::uint64_t lines = config->attrs[a].mask;
                        activeLow &= ~lines;
                        if (config->attrs[a].attr.flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW)
                            activeLow |= lines;
                    }
                }
                open.activeLow = activeLow;
                for (std::size_t i = 0; i < count; ++i) {
                    FakeLine& line = chip.lines[open.offsets[i]];
                    line.output = true;
                    // A level not given drives the line inactive, as the kernel
                    // does; the levels given are logical.
                    const bool on = ((given >> i) & 1u) && ((levels >> i) & 1u);
                    line.high = on != (((activeLow >> i) & 1u) != 0);
                }
            }
            return 0;
        }
        return Error(ENOTTY);
    }

    std::map<std::string, FakeChip> m_chips;
    std::map<int, Handle> m_open;
    std::map<int, int> m_events;  // device-event socket -> the end announcements are sent to
};

}  // namespace ostrel::testing
