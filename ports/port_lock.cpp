#include "ports/port_lock.h"

#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/io.h"
#include "base/runtime_error.h"

namespace ostrel {

namespace {

std::string ProgramOf(int pid, const std::string& root) {
    std::ifstream in(root + "/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name.empty() ? "a program" : name;
}

// "08:01:1835023" as /proc/locks writes a lock's file: the device's major and
// minor in hexadecimal, the inode in decimal.
bool SameFile(const std::string& id, const struct stat& st) {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(id.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3)
        return false;
    return major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && inode == st.st_ino;
}

}  // namespace

std::string HolderText(const PortHolder& holder) {
    return holder.program + " (pid " + std::to_string(holder.pid) + ")";
}

std::optional<PortHolder> FlockHolder(int fd, const std::string& root) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    std::ifstream locks(root + "/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:1835023 0 EOF"; a waiter's
        // line has "->" after the number.
        std::istringstream fields(line);
        std::string number, kind, advisory, access, file;
        int pid = 0;
        if (!(fields >> number >> kind) || kind != "FLOCK")
            continue;
        if (!(fields >> advisory >> access >> pid >> file) || pid <= 0)
            continue;
        if (SameFile(file, st))
            return PortHolder{pid, ProgramOf(pid, root)};
    }
    return std::nullopt;
}

std::optional<PortHolder> OpenerOf(const std::string& device, const std::string& root) {
    const std::string proc = root + "/proc";
    DIR* processes = ::opendir(proc.c_str());
    if (processes == nullptr)
        return std::nullopt;
    std::optional<PortHolder> found;
    const int self = static_cast<int>(::getpid());
    while (!found) {
        const dirent* entry = ::readdir(processes);
        if (entry == nullptr)
            break;
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self)
            continue;
        const std::string fds = proc + "/" + entry->d_name + "/fd";
        DIR* open = ::opendir(fds.c_str());
        if (open == nullptr)
            continue;  // another user's process, or gone
        while (const dirent* fd = ::readdir(open)) {
            char target[4096];
            const std::string link = fds + "/" + fd->d_name;
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
            if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == device) {
                found = PortHolder{static_cast<int>(pid), ProgramOf(static_cast<int>(pid), root)};
                break;
            }
        }
        ::closedir(open);
    }
    ::closedir(processes);
    return found;
}

int FlockExclusive(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB);
}

void LockPort(int fd, const std::string& what, LockCall lock, const std::string& root) {
    if (RetryOnInterrupt([&] { return lock(fd); }) == 0)
        return;
    const int err = errno;
    if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP)
        return;
    if (err != EWOULDBLOCK)
        ThrowSystemError(err, "cannot lock " + what);
    const std::optional<PortHolder> holder = FlockHolder(fd, root);
    throw RuntimeError(ErrorCode::DeviceUnavailable,
                       what + " is in use by " +
                           (holder ? HolderText(*holder) : std::string("another program")) +
                           ": two programs never drive one port at once. End that program, or "
                           "give this one another port with --port.");
}

}  // namespace ostrel
