#pragma once
// An FTDI FT245R or FT232R board in asynchronous bit-bang mode, driven
// through the kernel's usbfs (/dev/bus/usb/BBB/DDD): data pin Dn is line n.
// Only the board the user names is opened. Opening takes the chip's one
// interface from its serial driver (ftdi_sio), and that interface only; the
// user needs read and write access to the node, which a udev rule for the
// board's serial gives the logged-in user.

#include <cstdint>
#include <string>

#include "base/file_descriptor.h"
#include "ports/device_system.h"
#include "ports/ftdi/ftdi_boards.h"
#include "ports/port.h"

namespace ostrel {

class FtdiPort final : public Port {
public:
    // Opens `board`'s node, checks that it is an FT245R/FT232R, unbinds the
    // kernel driver from its interface, claims it, reads the pins, resets the
    // chip, sets bit-bang mode with all eight pins as outputs and drives them
    // as they were read. Throws RuntimeError: 70 "Permission denied" (the
    // detail gives the udev rule line for this serial), 68 "Device
    // unavailable" for a board that is gone, another chip, or a board another
    // program holds, 57 "Device I/O error" naming the call that failed.
    explicit FtdiPort(FtdiDevice board, DeviceOptions options = {});
    // Closes the node: no reset and no mode change, the pins stay as they are.
    ~FtdiPort() override;

    FtdiPort(const FtdiPort&) = delete;
    FtdiPort& operator=(const FtdiPort&) = delete;

    // `port` is not consulted: the instance serves its board. SetBit and
    // ClearBit send the chip one byte, the pins last driven with only that
    // pin changed; ReadPort asks the chip for its pins every time. A board
    // that is gone throws 68 naming it; another failure 57 naming the call.
    void SetBit(std::int32_t port, Bit bit) override;
    void ClearBit(std::int32_t port, Bit bit) override;
    std::uint8_t ReadPort(std::int32_t port) override;

    // The open node: it hangs up when the board is unplugged, and then
    // CheckDevice() throws 68 "Device unavailable" naming the board.
    int watchDescriptor() const noexcept override { return m_fd.get(); }
    void CheckDevice() override;

    const std::string& serial() const noexcept { return m_board.serial; }
    // "FTDI board A50285BI".
    std::string description() const override;
    // "ftdi_A50285BI".
    std::string id() const override;

private:
    bool HungUp();
    [[noreturn]] void Fail(int err, const std::string& what);
    void Drive(std::uint8_t pins);

    FtdiDevice m_board;
    DeviceSystem& m_system;
    FileDescriptor m_fd;        // closed through m_system
    std::uint8_t m_driven = 0;  // the byte last sent to the pins
};

// The detail of a refused open of `board`: its node's owner, group and mode,
// and the udev rule line that grants the logged-in user this board.
std::string FtdiPermissionDetail(const FtdiDevice& board);

}  // namespace ostrel
