#pragma once
// The PortIo the program uses: on the first call for an address it opens
// what the port request asks for (by default a real parallel port serving
// that address, or the simulated port where none does), tells its owner which
// device it bound, and keeps it until a call names another address.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/port_io.h"
#include "engine/port_request.h"

namespace ostrel {

// Told "/dev/parport0" or "simulated port 888" when a device is bound, and ""
// when it is let go. It must not throw.
using PortBound = std::function<void(const std::string& description)>;

class SystemPort final : public PortIo {
public:
    // `root` and `hid` as for OpenRequestedPort. Opening the device happens
    // at the first call, which throws what OpenRequestedPort throws.
    explicit SystemPort(PortRequest request = {}, PortBound bound = {}, std::string root = {},
                        HidSystem* hid = nullptr);
    ~SystemPort() override;
    SystemPort(const SystemPort&) = delete;
    SystemPort& operator=(const SystemPort&) = delete;

    void SetBit(std::int32_t port, Bit bit) override;
    void ClearBit(std::int32_t port, Bit bit) override;
    std::uint8_t ReadPort(std::int32_t port) override;

    // The device bound now, as told to the owner; empty before the first call.
    const std::string& Description() const noexcept { return m_description; }

    // A descriptor an event loop can watch for the bound device going away
    // (a relay board's hidraw node or an FTDI board's usbfs node, readable
    // once the board is unplugged),
    // or -1 when the bound device cannot go away. It is valid from the
    // bound call until the next one; read it there.
    int WatchDescriptor() const noexcept;
    // Throws RuntimeError 68 "Device unavailable" naming the device when the
    // bound device has gone away; does nothing otherwise. Call it when the
    // watched descriptor becomes readable.
    void CheckDevice();

private:
    PortIo& Bind(std::int32_t port);
    void LetGo() noexcept;

    PortRequest m_request;
    PortBound m_bound;
    std::string m_root;
    HidSystem* m_hid;
    std::int32_t m_boundPort = -1;
    std::unique_ptr<PortIo> m_backend;
    std::string m_description;
    HidRelayPort* m_relayBoard = nullptr;  // m_backend when it is a relay board
    FtdiPort* m_ftdiBoard = nullptr;       // m_backend when it is an FTDI board
};

}  // namespace ostrel
