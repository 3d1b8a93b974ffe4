#include "ports/gpio/gpio_port.h"

#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include "base/io.h"
#include "base/runtime_error.h"
#include "ports/port_request.h"

namespace ostrel {

namespace {

constexpr unsigned kPortLines = 8;

// The advice every message about the line map ends with.
constexpr const char* kMapAdvice =
    "map the lines with --port gpio:CHIP:L0,L1,... (offsets or line names)";

std::string NameOf(const std::string& device) {
    return std::filesystem::path(device).filename().string();
}

bool ParseOffset(const std::string& text, unsigned& offset) {
    if (text.empty() || text.size() > 4)
        return false;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), offset);
    return err == std::errc() && end == text.data() + text.size();
}

[[noreturn]] void ThrowOpenError(int err, const std::string& device, const std::string& root) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
            throw RuntimeError(ErrorCode::PermissionDenied,
                               GpioPermissionDetail(device, IsBridgeInSysfs(root, NameOf(device))));
        case ENOENT:
        case ENOTDIR:
            throw RuntimeError(ErrorCode::FileNotFound,
                               device +
                                   " does not exist: plug the GPIO chip in, and see which chips "
                                   "the machine has with `ls -l /dev/gpiochip*`.");
        case ENXIO:
        case ENODEV:
            throw RuntimeError(ErrorCode::DeviceUnavailable,
                               device + " has no GPIO chip behind it: the chip has gone.");
        default:
            ThrowSystemError(err, "Cannot open " + device);
    }
}

}  // namespace

GpioPort::GpioPort(std::string device, const std::vector<std::string>& lines, DeviceOptions options)
    : m_device(std::move(device)),
      m_name(NameOf(m_device)),
      m_system(options.system ? *options.system : SystemDevice()),
      m_root(std::move(options.root)),
      m_given(lines) {
    const FileDescriptor chip(OpenGpioChip(m_system, m_root, m_device),
                              [system = &m_system](int fd) { return system->Close(fd); });
    if (!chip.valid())
        ThrowOpenError(errno, m_device, m_root);
    unsigned lineCount = 0;
    if (const int err = ReadChipInfo(m_system, chip.get(), m_label, lineCount); err != 0) {
        if (err == ENODEV)
            ThrowOpenError(err, m_device, m_root);
        throw RuntimeError(ErrorCode::DeviceUnavailable, m_device + " is not a GPIO chip (" +
                                                             std::strerror(err) +
                                                             "): ask for a /dev/gpiochipN.");
    }
    m_offsets = Resolve(chip.get(), lines, lineCount);
    Request(chip.get());
    m_events = FileDescriptor(m_system.OpenDeviceEvents(),
                              [system = &m_system](int fd) { return system->Close(fd); });
}

GpioPort::~GpioPort() = default;

std::vector<unsigned> GpioPort::Resolve(int chipFd, const std::vector<std::string>& lines,
                                        unsigned lineCount) {
    std::vector<unsigned> offsets;
    if (lines.empty()) {
        for (unsigned offset = 0; offset < std::min(lineCount, kPortLines); ++offset)
            offsets.push_back(offset);
        return offsets;
    }
    std::vector<GpioLine> named;  // every line's info, read when a name is first looked up
    for (const std::string& text : lines) {
        unsigned offset = 0;
        if (ParseOffset(text, offset)) {
            if (offset >= lineCount) {
                throw RuntimeError(ErrorCode::DeviceUnavailable,
                                   Chip() + " has " + std::to_string(lineCount) + " lines (0-" +
                                       std::to_string(lineCount - 1) + "), so it has no line " +
                                       text + ": " + kMapAdvice + ".");
            }
        } else {
            if (named.empty()) {
                for (unsigned i = 0; i < lineCount; ++i) {
                    GpioLine line;
                    if (const int err = ReadLineInfo(m_system, chipFd, i, line); err != 0)
                        Fail(err, "Reading the lines of");
                    named.push_back(std::move(line));
                }
            }
            const auto found = std::find_if(named.begin(), named.end(), [&](const GpioLine& line) {
                return line.name == text;
            });
            if (found == named.end()) {
                std::string names;
                for (const GpioLine& line : named) {
                    if (!line.name.empty())
                        names += (names.empty() ? "" : ", ") + line.name;
                }
                throw RuntimeError(
                    ErrorCode::DeviceUnavailable,
                    Chip() + " has no line named " + Quoted(text) +
                        (names.empty() ? std::string(" (its driver names no lines: give offsets)")
                                       : " (its lines are named " + names + ")") +
                        ": " + kMapAdvice + ".");
            }
            offset = found->offset;
        }
        if (std::find(offsets.begin(), offsets.end(), offset) != offsets.end()) {
            throw RuntimeError(ErrorCode::DeviceUnavailable,
                               "Line " + std::to_string(offset) + " of " + Chip() +
                                   " is given twice (as " + Quoted(text) +
                                   "): each data line needs a line of its own; " + kMapAdvice +
                                   ".");
        }
        offsets.push_back(offset);
    }
    return offsets;
}

void GpioPort::Request(int chipFd) {
    if (m_offsets.empty())
        throw RuntimeError(ErrorCode::DeviceUnavailable, Chip() + " has no lines.");
    gpio_v2_line_request request{};
    for (std::size_t i = 0; i < m_offsets.size(); ++i)
        request.offsets[i] = m_offsets[i];
    request.num_lines = static_cast<std::uint32_t>(m_offsets.size());
    std::strncpy(request.consumer, kConsumer, sizeof request.consumer - 1);
    // First as they are, so that their levels can be read and kept when they
    // become outputs: an output must be given a level, and a line already
    // driven must not glitch.
    request.config.flags = 0;
    if (RetryOnInterrupt([&] { return m_system.Ioctl(chipFd, GPIO_V2_GET_LINE_IOCTL, &request); }) <
        0) {
        const int err = errno;
        if (err == EBUSY) {
            for (const unsigned offset : m_offsets) {
                GpioLine line;
                if (ReadLineInfo(m_system, chipFd, offset, line) == 0 && line.used) {
                    throw RuntimeError(
                        ErrorCode::DeviceUnavailable,
                        "Line " + std::to_string(offset) + " of " + Chip() + " is held by " +
                            (line.consumer.empty() ? std::string("a consumer that gives no name")
                                                   : Quoted(line.consumer)) +
                            ": end that program or unload that driver, or " + kMapAdvice + ".");
                }
            }
        }
        if (err == ENODEV)
            ThrowOpenError(err, m_device, m_root);
        Fail(err, "Requesting the lines of");
    }
    m_request =
        FileDescriptor(request.fd, [system = &m_system](int fd) { return system->Close(fd); });

    const std::uint64_t all = (std::uint64_t{1} << m_offsets.size()) - 1;
    gpio_v2_line_values values{};
    values.mask = all;
    if (RetryOnInterrupt([&] {
            return m_system.Ioctl(m_request.get(), GPIO_V2_LINE_GET_VALUES_IOCTL, &values);
        }) < 0)
        Fail(errno, "Reading the lines of");
    gpio_v2_line_config config{};
    config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    config.num_attrs = 1;
    config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    config.attrs[0].attr.values = values.bits & all;
    config.attrs[0].mask = all;
    if (RetryOnInterrupt([&] {
            return m_system.Ioctl(m_request.get(), GPIO_V2_LINE_SET_CONFIG_IOCTL, &config);
        }) < 0)
        Fail(errno, "Making outputs of the lines of");
}

bool GpioPort::TakeActiveLow(std::uint8_t lines) {
    const std::uint64_t all = (std::uint64_t{1} << m_offsets.size()) - 1;
    const std::uint64_t inverted = lines & all;
    if (inverted == 0)
        return true;
    // The values read now are the wires' (no line is active-low yet); given
    // inverted for the active-low lines, the new configuration keeps them.
    gpio_v2_line_values values{};
    values.mask = all;
    if (RetryOnInterrupt([&] {
            return m_system.Ioctl(m_request.get(), GPIO_V2_LINE_GET_VALUES_IOCTL, &values);
        }) < 0)
        Fail(errno, "Reading the lines of");
    gpio_v2_line_config config{};
    config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    config.num_attrs = 2;
    config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    config.attrs[0].attr.values = (values.bits ^ inverted) & all;
    config.attrs[0].mask = all;
    config.attrs[1].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
    config.attrs[1].attr.flags = GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_ACTIVE_LOW;
    config.attrs[1].mask = inverted;
    if (RetryOnInterrupt([&] {
            return m_system.Ioctl(m_request.get(), GPIO_V2_LINE_SET_CONFIG_IOCTL, &config);
        }) < 0)
        Fail(errno, "Making active-low lines of");
    return true;
}

std::string GpioPort::Chip() const {
    return "GPIO chip " + m_name + (m_label.empty() ? std::string() : " (" + m_label + ")");
}

std::string GpioPort::LinesText() const {
    if (m_offsets.size() == 1)
        return "line " + (m_given.empty() ? std::to_string(m_offsets[0]) : m_given[0]);
    bool byOffsetInARow = true;
    for (std::size_t i = 0; i < m_given.size(); ++i) {
        unsigned offset = 0;
        byOffsetInARow = byOffsetInARow && ParseOffset(m_given[i], offset);
    }
    for (std::size_t i = 1; i < m_offsets.size(); ++i)
        byOffsetInARow = byOffsetInARow && m_offsets[i] == m_offsets[i - 1] + 1;
    if (byOffsetInARow)
        return "lines " + std::to_string(m_offsets.front()) + "-" +
               std::to_string(m_offsets.back());
    std::string text = "lines ";
    for (std::size_t i = 0; i < m_offsets.size(); ++i)
        text += (i ? "," : "") + (i < m_given.size() ? m_given[i] : std::to_string(m_offsets[i]));
    return text;
}

std::string GpioPort::id() const {
    return PortId(PortRequest{PortRequest::Kind::Gpio, m_device, {}});
}

std::string GpioPort::description() const {
    return Chip() + " " + LinesText();
}

void GpioPort::Fail(int err, const std::string& what) {
    // A chip that has gone fails every call with ENODEV, and its line
    // request hangs up.
    if (err == ENODEV || err == ENXIO || err == ESHUTDOWN || HungUp()) {
        throw RuntimeError(
            ErrorCode::DeviceUnavailable,
            Chip() + " (" + m_device + ") has gone: plug it in again and restart Ostrel.");
    }
    throw RuntimeError(ErrorCode::DeviceIoError,
                       what + " " + Chip() + " (" + m_device + ") failed: " + std::strerror(err));
}

bool GpioPort::HungUp() {
    if (!m_request.valid())
        return false;
    pollfd watch{m_request.get(), POLLIN, 0};
    return RetryOnInterrupt([&] { return m_system.Poll(&watch, 1, 0); }) > 0 &&
           (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void GpioPort::CheckDevice() {
    // An announcement is "ACTION@DEVPATH" and then KEY=VALUE fields, each
    // NUL-terminated. The chip's own removal names it; a chip keeps its
    // number for as long as a request holds it, so the name is ours.
    bool removed = false;
    if (m_events.valid()) {
        char message[8192];
        for (int i = 0; i < 256; ++i) {
            const long size = m_system.Receive(m_events.get(), message, sizeof message - 1);
            if (size < 0 && errno == ENOBUFS)
                continue;  // announcements were lost; the hang-up below still tells
            if (size <= 0)
                break;
            message[size] = '\0';
            const std::string_view header(message);
            removed = removed || (header.starts_with("remove@") && header.ends_with("/" + m_name));
        }
    }
    if (removed || HungUp())
        Fail(ENODEV, "Watching");
}

void GpioPort::SetLine(Bit bit, bool high) {
    const std::size_t line = bit.index();
    gpio_v2_line_values values{};
    values.mask = std::uint64_t{1} << line;
    values.bits = high ? values.mask : 0;
    if (RetryOnInterrupt([&] {
            return m_system.Ioctl(m_request.get(), GPIO_V2_LINE_SET_VALUES_IOCTL, &values);
        }) < 0)
        Fail(errno, "Setting data line " + std::to_string(line) + " of");
}

void GpioPort::SetBit(std::int32_t /*port*/, Bit bit) {
    if (bit.index() >= m_offsets.size()) {
        throw RuntimeError(ErrorCode::DeviceUnavailable,
                           Chip() + " drives data lines 0-" + std::to_string(m_offsets.size() - 1) +
                               " only (" + LinesText() + "), so data line " +
                               std::to_string(bit.index()) + " cannot be raised: give bit " +
                               std::to_string(bit.index()) + " no mode in SetUp, or " + kMapAdvice +
                               ".");
    }
    SetLine(bit, true);
}

void GpioPort::ClearBit(std::int32_t /*port*/, Bit bit) {
    if (bit.index() < m_offsets.size())
        SetLine(bit, false);
}

std::uint8_t GpioPort::ReadPort(std::int32_t /*port*/) {
    gpio_v2_line_values values{};
    values.mask = (std::uint64_t{1} << m_offsets.size()) - 1;
    if (RetryOnInterrupt([&] {
            return m_system.Ioctl(m_request.get(), GPIO_V2_LINE_GET_VALUES_IOCTL, &values);
        }) < 0)
        Fail(errno, "Reading the lines of");
    return static_cast<std::uint8_t>(values.bits & values.mask);
}

}  // namespace ostrel
