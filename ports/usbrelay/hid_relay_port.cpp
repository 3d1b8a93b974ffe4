#include "ports/usbrelay/hid_relay_port.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/io.h"
#include "base/runtime_error.h"
#include "ports/device_access.h"
#include "ports/port_lock.h"
#include "ports/port_request.h"

namespace ostrel {

namespace {

constexpr const char* kRuleName = "70-ostrel-usbrelay.rules";

[[noreturn]] void ThrowOpenError(int err, const std::string& device) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
            throw RuntimeError(ErrorCode::PermissionDenied, HidPermissionDetail(device));
        case ENOENT:
        case ENOTDIR:
            throw RuntimeError(ErrorCode::FileNotFound,
                               device +
                                   " does not exist: plug the relay board in, and see which "
                                   "node it has with `ls -l /dev/hidraw*`.");
        case ENXIO:
        case ENODEV:
            throw RuntimeError(ErrorCode::DeviceUnavailable,
                               device + " has no device behind it: the board was unplugged.");
        default:
            ThrowSystemError(err, "Cannot open " + device);
    }
}

int OpenNode(DeviceSystem& system, const std::string& device) {
    // Non-blocking only so that discarding input reports never waits; the
    // feature report calls are bounded by the kernel's own timeouts.
    const int fd = RetryOnInterrupt(
        [&] { return system.Open(device.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0)
        ThrowOpenError(errno, device);
    return fd;
}

}  // namespace

std::string HidPermissionDetail(const std::string& device) {
    const std::string rule =
        "The udev rule " + std::string(kRuleName) +
        " that comes with Ostrel gives the user logged in at the machine access to USB relay "
        "boards (TAG+=\"uaccess\"): install it in /etc/udev/rules.d (packages install it in "
        "/usr/lib/udev/rules.d), run `sudo udevadm control --reload`, then unplug the board and "
        "plug it in again.";
    const RefusedOpen refused = DescribeRefusedOpen(device);
    return refused.refused + " " + rule +
           (refused.group.empty() ? std::string() : " Or " + JoinGroupAdvice(refused.group));
}

HidRelayPort::HidRelayPort(std::string device, DeviceOptions options)
    : m_device(std::move(device)),
      m_system(options.system ? *options.system : SystemDevice()),
      m_fd(OpenNode(m_system, m_device),
           [system = &m_system](int fd) { return system->Close(fd); }) {
    HidIdentity identity;
    if (const int err = ReadIdentity(m_system, m_fd.get(), identity); err != 0) {
        if (err == ENODEV)
            ThrowOpenError(err, m_device);
        throw RuntimeError(ErrorCode::DeviceIoError, "Cannot ask " + m_device +
                                                         " what it is: " + std::strerror(err) +
                                                         " (is it a hidraw node?)");
    }
    m_relayCount = RelayCount(identity);
    if (m_relayCount == 0) {
        throw RuntimeError(ErrorCode::DeviceUnavailable,
                           m_device + " is not a USB relay board: it is " + IdentityText(identity) +
                               ". Relay boards are 16C0:05DF devices named USBRelay1 to "
                               "USBRelay8.");
    }
    m_serial = SerialOf(State());
    LockPort(m_fd.get(), Board(), [system = &m_system](int fd) { return system->Lock(fd); });
}

HidRelayPort::~HidRelayPort() = default;

std::string HidRelayPort::id() const {
    return PortId(PortRequest{PortRequest::Kind::UsbRelay, {}, m_serial});
}

std::string HidRelayPort::description() const {
    return "USB relay board " + m_serial + " (" + std::to_string(m_relayCount) +
           (m_relayCount == 1 ? " relay)" : " relays)");
}

std::string HidRelayPort::Board() const {
    return "USB relay board " + (m_serial.empty() ? std::string() : m_serial + " ") + "(" +
           m_device + ")";
}

bool HidRelayPort::HungUp() {
    pollfd watch{m_fd.get(), POLLIN, 0};
    const int ready = RetryOnInterrupt([&] { return m_system.Poll(&watch, 1, 0); });
    return ready > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void HidRelayPort::Fail(int err, const std::string& what) {
    // An unplugged board fails a call with ENODEV, or, while the USB stack
    // is still tearing it down, with another error: the hang-up tells.
    if (err == ENODEV || err == ENXIO || err == ESHUTDOWN || HungUp()) {
        throw RuntimeError(ErrorCode::DeviceUnavailable,
                           Board() + " was unplugged: plug it in again and restart Ostrel.");
    }
    throw RuntimeError(ErrorCode::DeviceIoError,
                       what + " on " + Board() + " failed: " + std::strerror(err));
}

void HidRelayPort::CheckDevice() {
    if (HungUp())
        Fail(ENODEV, "Watching");
    // The boards send no input reports; should one come, it must not keep
    // the node readable for ever.
    std::uint8_t discard[64];
    for (int i = 0; i < 16; ++i) {
        if (m_system.Read(m_fd.get(), discard, sizeof discard) <= 0)
            break;
    }
}

void HidRelayPort::Send(RelayCommand command, int relay) {
    if (const int err = SendReport(m_system, m_fd.get(), CommandReport(command, relay)); err != 0)
        Fail(err, "Switching relay " + std::to_string(relay));
}

FeatureReport HidRelayPort::State() {
    FeatureReport report;
    if (const int err = ReadReport(m_system, m_fd.get(), report); err != 0)
        Fail(err, "Reading the relay state");
    return report;
}

void HidRelayPort::SetBit(std::int32_t /*port*/, Bit bit) {
    const int line = static_cast<int>(bit.index());
    if (line >= m_relayCount) {
        throw RuntimeError(ErrorCode::DeviceUnavailable,
                           Board() + " has " + std::to_string(m_relayCount) +
                               (m_relayCount == 1 ? " relay" : " relays") + ", so line " +
                               std::to_string(line) + " cannot be raised: give bit " +
                               std::to_string(line) +
                               " no mode in SetUp, or use a board with more relays.");
    }
    Send(RelayCommand::On, line + 1);
}

void HidRelayPort::ClearBit(std::int32_t /*port*/, Bit bit) {
    const int line = static_cast<int>(bit.index());
    if (line < m_relayCount)
        Send(RelayCommand::Off, line + 1);
}

std::uint8_t HidRelayPort::ReadPort(std::int32_t /*port*/) {
    return RelaysOf(State(), m_relayCount);
}

}  // namespace ostrel
