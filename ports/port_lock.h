#pragma once
// One program drives a port at a time. A backend whose device the kernel
// lets several openers share (the simulated port's register file, a relay
// board's hidraw node) takes an exclusive flock on its descriptor as it opens
// it, held until the descriptor closes; a second program that comes is told
// which program holds the port and its pid. ppdev refuses a second claim by
// itself; its message names the holder the same way where it can be seen.

#include <functional>
#include <optional>
#include <string>

namespace ostrel {

// A process that holds a port: its pid and its program's name ("ostreld").
struct PortHolder {
    int pid = 0;
    std::string program;
};

// "ostreld (pid 1234)".
std::string HolderText(const PortHolder& holder);

// The process holding a flock on the file open at `fd`, from <root>/proc/locks
// and <root>/proc/<pid>/comm; nothing when it cannot be told.
std::optional<PortHolder> FlockHolder(int fd, const std::string& root = {});

// Another process that has `device` open, as far as /proc lets this user see
// (its own processes): <root>/proc/<pid>/fd/* linking to `device`.
std::optional<PortHolder> OpenerOf(const std::string& device, const std::string& root = {});

// The outcome of flock(fd, LOCK_EX | LOCK_NB): 0, or -1 with errno.
using LockCall = std::function<int(int fd)>;
int FlockExclusive(int fd);

// Locks the port open at `fd` through `lock` without waiting. Throws
// RuntimeError 68 "Device unavailable" when another program holds it: "<what>
// is in use by ostreld (pid 1234): ...". A file system without locks (ENOLCK,
// EINVAL) takes no lock and is no error; any other failure throws as its errno.
void LockPort(int fd, const std::string& what, LockCall lock = FlockExclusive,
              const std::string& root = {});

}  // namespace ostrel
