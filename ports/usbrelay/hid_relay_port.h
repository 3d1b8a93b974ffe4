#pragma once
// A USB HID relay board (see hid_protocol.h) driven through the kernel's
// hidraw driver (/dev/hidrawN): relay n + 1 is data line n. No root and no
// driver detaching: the user needs read and write access to the node, which
// the udev rule 70-ostrel-usbrelay.rules gives the logged-in user.

#include <cstdint>
#include <string>

#include "base/file_descriptor.h"
#include "ports/port.h"
#include "ports/usbrelay/hid_protocol.h"

namespace ostrel {

class HidRelayPort final : public Port {
public:
    // Opens `device` ("/dev/hidraw3"), checks that it is a relay board and
    // reads its serial from the board; the relays keep their state. Throws
    // RuntimeError: 70 "Permission denied" (the detail names the udev rule,
    // or the group, that grants access), 53 "File not found" for a missing
    // node, 68 "Device unavailable" for a node with no device behind it or a
    // device that is not a relay board, 57 "Device I/O error" naming the call
    // that failed.
    explicit HidRelayPort(std::string device, DeviceOptions options = {});
    // Closes the node; the relays stay as they are.
    ~HidRelayPort() override;

    HidRelayPort(const HidRelayPort&) = delete;
    HidRelayPort& operator=(const HidRelayPort&) = delete;

    // `port` is not consulted: the instance serves its board. SetBit and
    // ClearBit send one command for the one relay; ReadPort asks the board
    // for its state every time. A line above the relay count reads low and
    // clearing it does nothing; setting it throws 68 "Device unavailable"
    // naming the board and its relay count. A board that is gone throws 68
    // naming it; another failure 57 naming the call.
    void SetBit(std::int32_t port, Bit bit) override;
    void ClearBit(std::int32_t port, Bit bit) override;
    std::uint8_t ReadPort(std::int32_t port) override;

    // The open node, for an event loop to watch: it becomes readable (hang-up)
    // when the board is unplugged, and then CheckDevice() throws.
    int watchDescriptor() const noexcept override { return m_fd.get(); }
    // Throws 68 "Device unavailable" naming the board when it has been
    // unplugged; otherwise discards any input reports waiting on the node.
    void CheckDevice() override;

    const std::string& device() const noexcept { return m_device; }
    const std::string& serial() const noexcept { return m_serial; }
    int relayCount() const noexcept { return m_relayCount; }
    // "USB relay board QAAMZ (2 relays)", for the window title.
    std::string description() const override;
    // "usbrelay_QAAMZ": the serial stays with the board, whatever node or
    // bus carries it.
    std::string id() const override;

private:
    bool HungUp();
    [[noreturn]] void Fail(int err, const std::string& what);
    void Send(RelayCommand command, int relay);
    FeatureReport State();
    std::string Board() const;  // "USB relay board QAAMZ (/dev/hidraw3)"

    std::string m_device;
    DeviceSystem& m_system;
    FileDescriptor m_fd;  // closed through m_system
    int m_relayCount = 0;
    std::string m_serial;
};

// The detail of a refused open of `device`: its owner, group and mode, and
// the udev rule or group that would grant access.
std::string HidPermissionDetail(const std::string& device);

}  // namespace ostrel
