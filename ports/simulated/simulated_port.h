#pragma once
// A port kept in a file, for machines without a parallel port. The data
// register is one byte in $XDG_RUNTIME_DIR/ostrel/port-<address> (without
// XDG_RUNTIME_DIR, or when it is not an absolute path:
// $TMPDIR/ostrel-<uid>/port-<address>, /tmp without TMPDIR);
// an absent file reads as 0. Every call reads the byte afresh, so the lines keep their levels
// after the program ends and a change made by another process is seen. The
// open register file is locked (ports/port_lock.h): a second program that
// opens it fails with RuntimeError 68 naming the one that drives it.

#include <cstdint>
#include <string>

#include "base/file_descriptor.h"
#include "ports/port.h"

namespace ostrel {

// The directory holding the simulated registers (not created). Throws
// RuntimeError 76 "Path not found" when XDG_RUNTIME_DIR is unset (or
// relative) and the
// temporary directory is not a directory.
std::string SimulatedPortDirectory();
// The file of the register at `address`, e.g. ".../ostrel/port-888".
std::string SimulatedPortFile(std::int32_t address);

class SimulatedPort final : public Port {
public:
    // `directory` defaults to SimulatedPortDirectory(). The directory is made
    // 0700 and each register file 0600 when absent; a symlink in place of
    // either, or one owned by another user, is refused, and one that others
    // may write is set back to 0700 / 0600. Failures throw RuntimeError
    // naming the path.
    SimulatedPort();
    explicit SimulatedPort(std::string directory);
    ~SimulatedPort() override;
    SimulatedPort(const SimulatedPort&) = delete;
    SimulatedPort& operator=(const SimulatedPort&) = delete;

    void SetBit(std::int32_t port, Bit bit) override;
    void ClearBit(std::int32_t port, Bit bit) override;
    std::uint8_t ReadPort(std::int32_t port) override;

    // "simulated port 888" and "simulated888" for the address of the latest
    // call; empty before the first.
    std::string description() const override;
    std::string id() const override;

private:
    int Open(std::int32_t port);  // the register file's descriptor

    std::string m_directory;
    std::int32_t m_openPort = -1;
    FileDescriptor m_fd;
};

}  // namespace ostrel
