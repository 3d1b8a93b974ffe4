#pragma once
// A mark that an instance serving a port is running, cheap to test before the
// program joins the session bus (which costs a launch milliseconds): a file
// "<instance part>.running" beside the simulated registers, locked (flock)
// for as long as the instance owns its bus name. The lock goes with the
// process, so a killed instance leaves no stale mark.

#include <QString>

#include "base/file_descriptor.h"

namespace ostrel::control {

class InstanceMark {
public:
    // Marks the instance `instance` (a bus name's last part) as running.
    // Without a place for the mark, or when it cannot be locked, the mark
    // is simply not there (isHeld() false); nothing throws.
    explicit InstanceMark(const QString& instance);
    InstanceMark(const InstanceMark&) = delete;
    InstanceMark& operator=(const InstanceMark&) = delete;

    bool isHeld() const noexcept { return m_fd.valid(); }

    // Whether another process holds the mark of `instance` now. Creates
    // nothing and writes nothing.
    static bool IsHeldElsewhere(const QString& instance);

private:
    FileDescriptor m_fd;
};

}  // namespace ostrel::control
