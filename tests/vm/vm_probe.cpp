// Runs inside the test virtual machine, as root, on an emulated PC whose
// first parallel port is at 0x378 (888) with parport, parport_pc, ppdev and
// lp loaded. It drives the real ppdev backend through the engine and checks
// every read-back twice: through the engine, and independently of the backend
// by reading I/O port 888 through /dev/port. It prints one line per check and
// ends with "OSTREL-VM: PASS" or "OSTREL-VM: FAIL"; the exit status is 0 only
// when every check passed.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "base/runtime_error.h"
#include "engine/engine.h"
#include "ports/parallel/ppdev_port.h"
#include "ports/port_choice.h"
#include "ports/port_list.h"
#include "ports/system_port.h"
#include "tests/vm/probe_support.h"

namespace ostrel::testing {
namespace {

constexpr const char* kDevice = "/dev/parport0";
constexpr off_t kDataRegister = 888;

std::string Hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

// The data register as the hardware holds it, read past every layer of the program.
std::uint8_t HardwareData() {
    unsigned char value = 0;
    const int fd = ::open("/dev/port", O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::pread(fd, &value, 1, kDataRegister) == 1;
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        Check(false, "read I/O port 888 through /dev/port");
    return value;
}

void SetHardwareData(std::uint8_t value) {
    const int fd = ::open("/dev/port", O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::pwrite(fd, &value, 1, kDataRegister) == 1;
    if (fd >= 0)
        ::close(fd);
    Check(ok && HardwareData() == value, "write " + Hex(value) + " to I/O port 888 from outside");
}

void DriveTheEngine() {
    std::printf("-- the engine on the real port\n");
    // Bit 0 toggle, 1 momentary, 2 latched, 3 and 4 switch group 1, 5 and 6
    // switch group 2, 7 none.
    WriteProbeSettings(
        {BitMode::ModeToggle, BitMode::ModeMomentary, BitMode::ModeLatched, BitMode::ModeSwitch1,
         BitMode::ModeSwitch1, BitMode::ModeSwitch2, BitMode::ModeSwitch2, BitMode::ModeNone},
        {"Tog", "Mom", "Lat", "A1", "A2", "B1", "B2", "None"});
    LastIndicators view;
    ostrel::SystemPort* system = nullptr;
    Engine engine(
        kSettingsPath,
        [&system]() {
            auto port = std::make_unique<ostrel::SystemPort>();
            system = port.get();
            return port;
        },
        view);
    // The hardware register, read past the program.
    Probe probe(engine, view, [](const std::string& step, std::uint8_t data) {
        const std::uint8_t hardware = HardwareData();
        Check(hardware == data,
              step + ": I/O port 888 holds " + Hex(hardware) + ", expected " + Hex(data));
    });

    SetHardwareData(0xa5);
    engine.StartUp();
    Check(system && system->description() == kDevice,
          "the engine's port is " + (system ? system->description() : std::string("none")));
    // Every line low, then the first member of each group high: bits 3 and 5.
    probe.Expect("StartUp", 0x28, 0x28);
    probe.Walk({
        {"second StartUp", {kStartUp}, 0x28, 0x28},  // the activation that follows the load
        {"toggle bit 0 on", {Click(0)}, 0x29, 0x29},
        {"toggle bit 0 off", {Click(0)}, 0x28, 0x28},
        {"press and release of the toggle bit", {Press(0), Release(0)}, 0x28, 0x28},
        {"momentary bit 1 pressed", {Press(1)}, 0x2a, 0x2a},
        {"momentary bit 1 clicked while held", {Click(1)}, 0x2a, 0x2a},
        {"momentary bit 1 released", {Release(1)}, 0x28, 0x28},
        {"latched bit 2 first press", {Press(2)}, 0x2c, 0x2c},
        {"latched bit 2 released: line low, indicator lit", {Release(2)}, 0x28, 0x2c},
        {"latched bit 2 second press raises nothing", {Press(2)}, 0x28, 0x2c},
        {"latched bit 2 second release and click", {Release(2), Click(2)}, 0x28, 0x2c},
        {"group 1: click bit 4", {Click(4)}, 0x30, 0x34},
        {"group 1: click bit 4 again", {Click(4)}, 0x30, 0x34},
        {"group 2: click bit 6", {Click(6)}, 0x50, 0x54},
        {"group 1: click bit 3", {Click(3)}, 0x48, 0x4c},
        {"click on a bit without mode", {Click(7)}, 0x48, 0x4c},
    });

    // A line raised from outside is read back, and a toggle inverts its real level.
    SetHardwareData(0x49);
    probe.Walk({
        {"toggle bit 0 after it was raised from outside", {Click(0)}, 0x48, 0x4c},
        {"StartUp again: latched bit keeps its indicator", {kStartUp}, 0x28, 0x2c},
        {"toggle bit 0 on before the release", {Click(0)}, 0x29, 0x2d},
    });
    engine.ReleasePort();
    Check(HardwareData() == 0x29, "releasing the port leaves the lines as they were");
}

void ClaimAndRelease() {
    std::printf("-- claiming the port\n");
    SetHardwareData(0x3c);
    {
        ParportPort port(kDevice);
        Check(HardwareData() == 0x3c, "claiming the port leaves the lines as they were");
        Check(port.ReadPort(888) == 0x3c, "ReadPort reads the register as the hardware holds it");
        port.SetBit(888, 0);
        Check(HardwareData() == 0x3d, "SetBit(0) raises only line 0");
        port.ClearBit(888, 5);
        Check(HardwareData() == 0x1d, "ClearBit(5) lowers only line 5");
        port.SetBit(888, 4);
        Check(HardwareData() == 0x1d, "SetBit on a high line changes nothing");
    }
    Check(HardwareData() == 0x1d, "releasing the port leaves the lines as they were");

    std::printf("-- a port held by another program\n");
    constexpr std::chrono::milliseconds quick{500};
    auto holder = std::make_unique<ParportPort>(kDevice);
    holder->SetBit(888, 7);
    try {
        ParportPort second(kDevice, {}, quick);
        Check(false, "a second claim of a held port must fail");
    } catch (const RuntimeError& error) {
        std::printf("   %s\n", error.what());
        Check(error.code() == ErrorCode::DeviceUnavailable,
              "a held port is error 68, got " + std::to_string(error.number()));
        Check(error.detail().find("another program") != std::string::npos &&
                  error.detail().find("ppdev0") != std::string::npos,
              "the detail names the holding program's device");
    }
    Check(HardwareData() == 0x9d, "the refused claim left the lines as they were");
    holder.reset();
    try {
        ParportPort third(kDevice, {}, quick);
        Check(third.ReadPort(888) == 0x9d, "after the holder let go the port claims at once");
    } catch (const RuntimeError& error) {
        Check(false, std::string("claim after the holder let go: ") + error.what());
    }
}

void CheckPortChoice() {
    std::printf("-- the machine's parallel ports\n");
    for (const ostrel::ParportInfo& port : ostrel::ListParports()) {
        std::printf("   %s base %ld\n", port.device.c_str(), port.baseAddress);
    }
    Check(ostrel::ChooseParportDevice(888) == kDevice,
          "address 888 chooses " + std::string(kDevice));
    Check(ostrel::ChooseParportDevice(632).empty(),
          "address 632 (no second port) chooses the simulated port");
}

// What `ostrel --list-ports` and `ostrelctl ports` print: the port at 0x378
// for 888, the simulated port for 632, and who holds the port while a
// program has it.
void CheckTheList() {
    std::printf("-- the list of ports\n");
    const std::string free = ostrel::ListedPortsText(ostrel::ListPorts());
    std::printf("%s", free.c_str());
    Check(free.starts_with("/dev/parport0\tparallel port, base address 0x378 (888), free; "
                           "automatic choice for 888 (LPT 1)\nsimulated\t"),
          "the list names /dev/parport0 at 0x378, free, as the choice for 888");
    Check(free.find("; automatic choice for 632 (LPT 2)\n") > free.find("simulated\t"),
          "the simulated port serves 632");
    {
        ParportPort held(kDevice);
        const std::string text = ostrel::ListedPortsText(ostrel::ListPorts());
        Check(
            text.find("0x378 (888), held by ppdev") != std::string::npos,
            "while a program holds the port, the list says so: " + text.substr(0, text.find('\n')));
    }
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const std::string text = ostrel::ListedPortsText(ostrel::ListPorts());
        ::_exit(text.find("\tcannot be used: Cannot open /dev/parport0") != std::string::npos &&
                        text.find("70-ostrel-parport.rules") != std::string::npos &&
                        text.find("adduser $USER") != std::string::npos
                    ? 0
                    : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    Check(WIFEXITED(status) && WEXITSTATUS(status) == 0,
          "for a user without access the list names the udev rule and the group");
}

void AllChecks() {
    CheckPortChoice();
    CheckTheList();
    ClaimAndRelease();
    DriveTheEngine();
}

}  // namespace
}  // namespace ostrel::testing

int main() {
    return ostrel::testing::RunChecks(ostrel::testing::AllChecks);
}
