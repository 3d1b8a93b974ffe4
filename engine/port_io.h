#pragma once
// The port access layer: the only way the program reaches a port's data
// register. The program never does bit arithmetic on the register when
// writing; it raises or lowers one line at a time and reads the whole
// register back.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/bit.h"

namespace ostrel {

class PortIo {
public:
    virtual ~PortIo() = default;

    // Drive data line `bit` of the port at base address `port` high / low;
    // the other seven lines keep their levels. Setting a high line or
    // clearing a low one changes nothing.
    //
    // Precondition: none beyond the types. A Bit is always 0..7 (making one
    // from any other number throws), so a backend never checks it.
    virtual void SetBit(std::int32_t port, Bit bit) = 0;
    virtual void ClearBit(std::int32_t port, Bit bit) = 0;

    // The data register as it is now, reflecting every write before the call.
    virtual std::uint8_t ReadPort(std::int32_t port) = 0;

    // All three throw RuntimeError naming the device when the port fails.
    // Destroying an instance releases the port and leaves the lines as they are.
};

// Makes a new instance. The engine calls it at every start-up, after it has
// released the instance it held, because a real port has one holder at a time.
using PortFactory = std::function<std::unique_ptr<PortIo>()>;

}  // namespace ostrel
