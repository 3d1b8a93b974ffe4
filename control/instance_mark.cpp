#include "control/instance_mark.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/runtime_error.h"
#include "ports/simulated/simulated_port.h"

namespace ostrel::control {

namespace {

// The mark's file, or empty when there is no place for it.
std::string MarkFile(const QString& instance) {
    try {
        return SimulatedPortDirectory() + "/" + instance.toStdString() + ".running";
    } catch (const RuntimeError&) {
        return {};
    }
}

}  // namespace

InstanceMark::InstanceMark(const QString& instance) {
    const std::string file = MarkFile(instance);
    if (file.empty())
        return;
    const std::string directory = file.substr(0, file.rfind('/'));
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    FileDescriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
        m_fd = std::move(fd);
}

bool InstanceMark::IsHeldElsewhere(const QString& instance) {
    const std::string file = MarkFile(instance);
    if (file.empty())
        return false;
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return false;
    return ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace ostrel::control
