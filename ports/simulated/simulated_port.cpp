#include "ports/simulated/simulated_port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "base/file_descriptor.h"
#include "base/io.h"
#include "base/path.h"
#include "base/runtime_error.h"
#include "ports/port_lock.h"
#include "ports/port_request.h"

namespace ostrel {

namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
    throw RuntimeError(ErrorCode::PathFileAccessError,
                       "simulated port " + Quoted(path) + ": " + why);
}

// Why a directory or file owned by `owner` is refused, or empty when it is ours.
std::string NotOurs(const char* what, uid_t owner) {
    if (owner == ::geteuid())
        return {};
    return std::string(what) + " belongs to user " + std::to_string(owner) +
           ", not to this user (" + std::to_string(::geteuid()) + "); remove it";
}

// Group or other write permission on a directory or file of ours is taken
// away again (to 0700 / 0600), so that nobody else can change the lines or
// plant a register file; failing that, it is refused.
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

template <class SetPrivateMode>
void KeepPrivate(const std::string& path, const char* what, mode_t mode, const char* privateMode,
                 SetPrivateMode setPrivateMode) {
    if ((mode & kWritableByOthers) == 0 || setPrivateMode() == 0)
        return;
    const int err = errno;
    Refuse(path, std::string("other users may write ") + what +
                     " and its permissions could not be set to " + privateMode + " (" +
                     std::strerror(err) + "); remove it");
}

// The directory must be ours alone: anyone who could write into it could
// plant a register file for us to follow.
void PrepareDirectory(const std::string& directory) {
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        ThrowSystemError(errno, "cannot create the simulated port directory " + Quoted(directory));
    }
    struct stat st {};
    if (::lstat(directory.c_str(), &st) != 0) {
        ThrowSystemError(errno, "cannot examine the simulated port directory " + Quoted(directory));
    }
    if (S_ISLNK(st.st_mode))
        Refuse(directory, "the directory is a symbolic link; remove it");
    if (!S_ISDIR(st.st_mode))
        Refuse(directory, "this is not a directory; remove it");
    if (const std::string why = NotOurs("the directory", st.st_uid); !why.empty())
        Refuse(directory, why);
    KeepPrivate(directory, "into the directory", st.st_mode, "0700",
                [&] { return ::chmod(directory.c_str(), 0700); });
}

FileDescriptor OpenRegister(const std::string& file) {
    FileDescriptor fd(RetryOnInterrupt(
        [&] { return ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); }));
    if (!fd.valid()) {
        const int err = errno;
        if (err == ELOOP)
            Refuse(file, "refusing to follow a symbolic link; remove it");
        ThrowSystemError(err, "cannot open the simulated port " + Quoted(file));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        ThrowSystemError(errno, "cannot examine the simulated port " + Quoted(file));
    const std::string why = S_ISREG(st.st_mode) ? NotOurs("the file", st.st_uid)
                                                : "this is not a regular file; remove it";
    if (!why.empty())
        Refuse(file, why);
    KeepPrivate(file, "the file", st.st_mode, "0600", [&] { return ::fchmod(fd.get(), 0600); });
    return fd;
}

std::string RegisterFile(const std::string& directory, std::int32_t port) {
    return Join(directory, "port-" + std::to_string(port));
}

// One open register file. The name is built only for an error message, so
// that a call that succeeds costs no more than its system calls.
struct Register {
    int fd;
    const std::string& directory;
    std::int32_t port;

    std::string Name() const { return Quoted(RegisterFile(directory, port)); }
};

std::uint8_t ReadRegister(const Register& reg) {
    unsigned char byte = 0;
    const ssize_t n = RetryOnInterrupt([&] { return ::pread(reg.fd, &byte, 1, 0); });
    if (n < 0)
        ThrowSystemError(errno, "cannot read the simulated port " + reg.Name());
    return n == 0 ? std::uint8_t{0} : byte;  // a file not written yet holds all lines low
}

void WriteRegister(const Register& reg, std::uint8_t value) {
    const ssize_t n = RetryOnInterrupt([&] { return ::pwrite(reg.fd, &value, 1, 0); });
    if (n < 0)
        ThrowSystemError(errno, "cannot write the simulated port " + reg.Name());
    if (n != 1) {
        throw RuntimeError(ErrorCode::DeviceIoError, "cannot write the simulated port " +
                                                         reg.Name() + ": nothing was written");
    }
}

void ChangeLine(const Register& reg, Bit bit, bool high) {
    // No other program changes the register meanwhile: the port holds its
    // descriptor's flock for as long as it is open (ports/port_lock.h).
    const std::uint8_t mask = bit.mask();
    const std::uint8_t old = ReadRegister(reg);
    WriteRegister(
        reg, high ? static_cast<std::uint8_t>(old | mask) : static_cast<std::uint8_t>(old & ~mask));
}

}  // namespace

std::string SimulatedPortDirectory() {
    // A relative value is ignored, as the XDG base directory rules say: it
    // would put the register under whatever folder the program started in.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return Join(runtime, "ostrel");
    }
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) {
        const char* tmpdir = std::getenv("TMPDIR");
        throw RuntimeError(
            ErrorCode::PathNotFound,
            "no directory for the simulated port: XDG_RUNTIME_DIR is not set (or not an absolute "
            "path), and the temporary "
            "directory " +
                (tmpdir != nullptr ? "TMPDIR=" + Quoted(tmpdir) : std::string("\"/tmp\"")) +
                " is not a directory (" + error.message() +
                "). Set XDG_RUNTIME_DIR to an absolute path, or TMPDIR to an existing directory, "
                "and start again.");
    }
    return Join(temp.string(), "ostrel-" + std::to_string(::geteuid()));
}

std::string SimulatedPortFile(std::int32_t address) {
    return RegisterFile(SimulatedPortDirectory(), address);
}

SimulatedPort::SimulatedPort() : SimulatedPort(SimulatedPortDirectory()) {}

SimulatedPort::SimulatedPort(std::string directory) : m_directory(std::move(directory)) {}

SimulatedPort::~SimulatedPort() = default;

int SimulatedPort::Open(std::int32_t port) {
    if (m_fd.valid() && port == m_openPort)
        return m_fd.get();
    m_fd.Close();
    m_openPort = -1;
    PrepareDirectory(m_directory);
    const std::string file = RegisterFile(m_directory, port);
    m_fd = OpenRegister(file);
    LockPort(m_fd.get(), "simulated port " + std::to_string(port) + " (" + file + ")");
    m_openPort = port;
    return m_fd.get();
}

void SimulatedPort::SetBit(std::int32_t port, Bit bit) {
    ChangeLine(Register{Open(port), m_directory, port}, bit, true);
}

void SimulatedPort::ClearBit(std::int32_t port, Bit bit) {
    ChangeLine(Register{Open(port), m_directory, port}, bit, false);
}

std::uint8_t SimulatedPort::ReadPort(std::int32_t port) {
    return ReadRegister(Register{Open(port), m_directory, port});
}

std::string SimulatedPort::description() const {
    return m_openPort < 0 ? std::string() : "simulated port " + std::to_string(m_openPort);
}

std::string SimulatedPort::id() const {
    return m_openPort < 0 ? std::string()
                          : PortId(PortRequest{PortRequest::Kind::Simulated, {}, {}}, m_openPort);
}

}  // namespace ostrel
