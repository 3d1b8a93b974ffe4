#include "ports/parallel/ppdev_port.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "base/path.h"
#include "base/runtime_error.h"
#include "ports/port_lock.h"
#include "ports/port_request.h"

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace ostrel {

namespace {

constexpr int kClaimSignal = SIGALRM;
// After the bound, the timer signal comes again at this pace until the claim
// returns: a signal that arrived just before the claim began to sleep
// interrupted nothing, and the next one must.
constexpr long kClaimRepeatNs = 20'000'000;

// Its only job is to be there, so that the signal interrupts the claim
// instead of ending the program.
extern "C" void OnClaimTimer(int) {}

// "crw-rw----" for the detail of a permission error.
std::string ModeText(mode_t mode) {
    std::string text = S_ISCHR(mode) ? "c" : S_ISREG(mode) ? "-" : "?";
    const char* letters = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        text += (mode & (0400u >> i)) ? letters[i] : '-';
    return text;
}

}  // namespace

std::string ParportPermissionDetail(const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        return "Cannot open " + device +
               ": permission denied. Parallel ports normally belong to group lp: join it with "
               "`sudo adduser $USER lp`, then log out and in again.";
    }
    const group* entry = ::getgrgid(st.st_gid);
    const std::string group = entry ? entry->gr_name : std::to_string(st.st_gid);
    const std::string owner = device + " (" + ModeText(st.st_mode) + ", group " + group + ")";
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
        return "Cannot open " + owner +
               ": permission denied, and its group may not read and write it. At the machine, "
               "the udev rule 70-ostrel-parport.rules gives the parallel ports to the user "
               "logged in there; for a remote login, give them to group lp with a udev rule "
               "such as KERNEL==\"parport[0-9]*\", GROUP=\"lp\", MODE=\"0660\", join that group "
               "with `sudo adduser $USER lp`, then log out and in again.";
    }
    return "Cannot open " + owner +
           ": permission denied. At the machine, the udev rule 70-ostrel-parport.rules gives "
           "the parallel ports to the user logged in there (install it, then run `sudo udevadm "
           "trigger`); from a remote login, join group " +
           group + " with `sudo adduser $USER " + group + "`, then log out and in again.";
}

std::string ParportHolder(const std::string& device, const std::string& root) {
    const std::string name = std::filesystem::path(device).filename().string();
    std::ifstream in(root + "/proc/sys/dev/parport/" + name + "/devices/active");
    std::string holder((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' '))
        holder.pop_back();
    return holder == "none" ? std::string() : holder;
}

namespace {

std::string HeldDetail(const std::string& device, const std::string& root) {
    const std::string holder = ParportHolder(device, root);
    std::string detail = device + " is held by ";
    if (holder == "lp") {
        detail += "the printer driver lp: unload it with `sudo modprobe -r lp`";
    } else if (holder.starts_with("ppdev")) {
        if (const std::optional<PortHolder> opener = OpenerOf(device, root)) {
            detail += HolderText(*opener) + ", which has the port open (" + holder +
                      "): end that program";
        } else {
            detail += "another program that has the port open (" + holder +
                      "), perhaps a second copy of Ostrel: close that program";
        }
    } else if (!holder.empty()) {
        detail += "the kernel driver " + holder + ": stop what uses it or unload its module";
    } else {
        detail +=
            "another program or driver, such as the printer driver lp (unload it with "
            "`sudo modprobe -r lp`): free the port";
    }
    return detail + ", then start again.";
}

[[noreturn]] void ThrowOpenError(int err, const std::string& device, const std::string& root) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
            throw RuntimeError(ErrorCode::PermissionDenied, ParportPermissionDetail(device));
        case ENOENT:
        case ENOTDIR:
            throw RuntimeError(ErrorCode::FileNotFound,
                               device +
                                   " does not exist: load the parallel port drivers with "
                                   "`sudo modprobe parport_pc ppdev`.");
        case ENXIO:
        case ENODEV:
            throw RuntimeError(ErrorCode::DeviceUnavailable,
                               device +
                                   " has no parallel port behind it: load the drivers with "
                                   "`sudo modprobe parport_pc ppdev`.");
        case EBUSY:
            throw RuntimeError(ErrorCode::DeviceUnavailable, HeldDetail(device, root));
        default:
            ThrowSystemError(err, "Cannot open " + device);
    }
}

FileDescriptor OpenDevice(DeviceSystem& system, const std::string& device,
                          const std::string& root) {
    const int fd = system.Open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        ThrowOpenError(errno, device, root);
    return FileDescriptor(fd, [&system](int open) { return system.Close(open); });
}

// Restores the signal state it found, whatever happens in between.
class ClaimTimer {
public:
    explicit ClaimTimer(std::chrono::milliseconds timeout) {
        struct sigaction action {};
        action.sa_handler = OnClaimTimer;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the claim must come back with EINTR
        if (::sigaction(kClaimSignal, &action, &m_previousAction) != 0) {
            m_error = errno;
            return;
        }
        m_actionSet = true;
        // Only the timer may interrupt the claim: another signal arriving
        // meanwhile waits until the claim is over.
        sigset_t onlyTimer;
        sigfillset(&onlyTimer);
        sigdelset(&onlyTimer, kClaimSignal);
        pthread_sigmask(SIG_SETMASK, &onlyTimer, &m_previousMask);
        m_maskSet = true;

        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = kClaimSignal;
        event.sigev_notify_thread_id = ::gettid();
        if (::timer_create(CLOCK_MONOTONIC, &event, &m_timer) != 0) {
            m_error = errno;
            return;
        }
        m_timerSet = true;
        const auto ms = std::max<std::chrono::milliseconds::rep>(timeout.count(), 1);
        itimerspec expiry{};
        expiry.it_value.tv_sec = static_cast<time_t>(ms / 1000);
        expiry.it_value.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
        expiry.it_interval.tv_nsec = kClaimRepeatNs;
        if (::timer_settime(m_timer, 0, &expiry, nullptr) != 0)
            m_error = errno;
    }

    ~ClaimTimer() {
        if (m_timerSet)
            ::timer_delete(m_timer);
        if (m_maskSet) {
            // A signal the timer raised just before it was deleted must not
            // meet the previous disposition (for SIGALRM: end the program).
            sigset_t timerOnly;
            sigemptyset(&timerOnly);
            sigaddset(&timerOnly, kClaimSignal);
            pthread_sigmask(SIG_BLOCK, &timerOnly, nullptr);
            const timespec zero{};
            while (::sigtimedwait(&timerOnly, nullptr, &zero) == kClaimSignal) {
            }
        }
        if (m_actionSet)
            ::sigaction(kClaimSignal, &m_previousAction, nullptr);
        if (m_maskSet)
            pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    }

    ClaimTimer(const ClaimTimer&) = delete;
    ClaimTimer& operator=(const ClaimTimer&) = delete;

    int error() const noexcept { return m_error; }

private:
    struct sigaction m_previousAction {};
    sigset_t m_previousMask{};
    timer_t m_timer{};
    bool m_actionSet = false;
    bool m_maskSet = false;
    bool m_timerSet = false;
    int m_error = 0;
};

}  // namespace

ParportPort::ParportPort(std::string device, DeviceOptions devices,
                         std::chrono::milliseconds claimTimeout)
    : m_device(std::move(device)),
      m_root(std::move(devices.root)),
      m_system(devices.system ? *devices.system : SystemDevice()),
      m_fd(OpenDevice(m_system, m_device, m_root)) {
    Claim(claimTimeout);
    try {
        int mode = IEEE1284_MODE_COMPAT;
        Control(PPSETMODE, "PPSETMODE", &mode);
        int reverse = 0;
        Control(PPDATADIR, "PPDATADIR", &reverse);
    } catch (...) {
        m_system.Ioctl(m_fd.get(), PPRELEASE, nullptr);
        throw;
    }
}

// A constructed instance holds its claim: the constructor throws without one.
ParportPort::~ParportPort() {
    m_system.Ioctl(m_fd.get(), PPRELEASE, nullptr);
}

void ParportPort::Claim(std::chrono::milliseconds timeout) {
    // PPCLAIM sleeps in parport_claim_or_block() for as long as another
    // device holds the port, and ppdev's own holders never give way. That
    // sleep is interruptible, so a timer aimed at this thread bounds it
    // without a helper thread; it repeats until the claim returns, because a
    // signal that comes before the sleep begins would otherwise be lost. An interrupted claim
    // leaves this device on the port's wait list (and the kernel may even hand it the port a moment
    // later), so the descriptor is never claimed again: closing it
    // unregisters the device, which takes it off the list and releases
    // whatever it was given.
    int err = 0;
    {
        ClaimTimer timer(timeout);
        if (timer.error() != 0) {
            err = timer.error();
        } else if (m_system.Ioctl(m_fd.get(), PPCLAIM, nullptr) != 0) {
            err = errno;
        }
    }
    if (err == 0)
        return;
    switch (err) {
        case EINTR:
        case EBUSY:
            throw RuntimeError(ErrorCode::DeviceUnavailable, HeldDetail(m_device, m_root));
        case ENXIO:
        case ENODEV:
            // ppdev registers on the port at the first claim; the kernel
            // refuses when the port is gone or a driver holds it exclusively.
            throw RuntimeError(ErrorCode::DeviceUnavailable,
                               device() +
                                   ": the kernel refused access to the port: it is gone, or "
                                   "another driver has it exclusively (see `dmesg`).");
        default:
            throw SystemError(ErrorCode::DeviceIoError, err, "PPCLAIM on " + m_device + " failed",
                              " (is it a parallel port device?)");
    }
}

void ParportPort::Control(unsigned long request, const char* name, void* arg) {
    if (m_system.Ioctl(m_fd.get(), request, arg) != 0) {
        const int err = errno;
        throw SystemError(ErrorCode::DeviceIoError, err,
                          std::string(name) + " on " + m_device + " failed");
    }
}

void ParportPort::WriteData(std::uint8_t value) {
    unsigned char data = value;
    Control(PPWDATA, "PPWDATA", &data);
}

void ParportPort::SetBit(std::int32_t port, Bit bit) {
    WriteData(static_cast<std::uint8_t>(ReadPort(port) | bit.mask()));
}

void ParportPort::ClearBit(std::int32_t port, Bit bit) {
    WriteData(static_cast<std::uint8_t>(ReadPort(port) & ~bit.mask()));
}

std::uint8_t ParportPort::ReadPort(std::int32_t /*port*/) {
    unsigned char data = 0;
    Control(PPRDATA, "PPRDATA", &data);
    return data;
}

std::string ParportPort::id() const {
    return PortId(PortRequest{PortRequest::Kind::Parport, m_device, {}});
}

}  // namespace ostrel
