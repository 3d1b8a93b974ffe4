// Runs inside the test virtual machine, as root, with hid, uhid and
// hid-cp2112 loaded and no parallel port or relay board. It plugs in an
// emulated CP2112 USB GPIO bridge, so that the kernel's own driver registers
// a gpiochip for it, drives that chip through the GPIO character device with
// the GPIO port backend and the engine, and checks every read-back against
// the output latch the emulated chip holds. It prints one line per check and
// ends with "OSTREL-VM: PASS" or "OSTREL-VM: FAIL"; the exit status is 0
// only when every check passed.

#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/runtime_error.h"
#include "engine/engine.h"
#include "ports/gpio/gpio_chips.h"
#include "ports/gpio/gpio_port.h"
#include "ports/port_request.h"
#include "ports/system_port.h"
#include "tests/vm/emulated_cp2112.h"
#include "tests/vm/guest_program.h"
#include "tests/vm/probe_support.h"

namespace ostrel::testing {
namespace {

// These three are set together, by FindTheChip for the first chip and by AllChecks for the second,
// and the checks build their requests and expected messages from them.
std::string g_node;  // the emulated chip's /dev/gpiochipN
std::string g_name;  // its gpiochipN
std::string g_chip;  // "GPIO chip gpiochipN (cp2112_gpio)"

// Bit i of `bits` moved to bit 7 - i.
std::uint8_t Reversed(std::uint8_t bits) {
    // For example 0x28, with bits 3 and 5 set, becomes 0x14, with bits 4 and 2 set.
    std::uint8_t reversed = 0;
    for (int i = 0; i < 8; ++i)
        reversed = static_cast<std::uint8_t>(reversed | (((bits >> i) & 1u) << (7 - i)));
    return reversed;
}

// The engine on the program's port for the request `text`, checking the
// chip's output latch after each step; `latchOf` turns the data lines a step
// expects into the latch the chip must hold.
EngineOnPort EngineOn(
    const std::string& text, EmulatedCp2112& chip,
    std::function<std::uint8_t(std::uint8_t)> latchOf = [](std::uint8_t lines) { return lines; }) {
    // The chip is captured by reference and must outlive the result; latchOf is captured by value,
    // so a lambda written in the call may go.
    return EngineOnPort(text, [&chip, latchOf](const std::string& step, std::uint8_t lines) {
        // Read once, so that the comparison and the message speak of the same value. All eight
        // lines must be outputs even when the port has fewer, which holds because TheBackend's
        // port has made outputs of them before.
        const std::uint8_t held = chip.latch();
        Check(
            held == latchOf(lines) && chip.outputs() == 0xff,
            step + ": the chip's latch holds " + Bits(held) + ", expected " + Bits(latchOf(lines)));
    });
}

void FindTheChip(EmulatedCp2112& chip) {
    std::printf("-- finding the chip\n");
    g_node = chip.WaitForGpioChip();
    Check(!g_node.empty(), "the kernel's cp2112 driver registered a gpiochip: " + g_node);
    // Drops "/dev/", five characters: "/dev/gpiochip0" gives "gpiochip0".
    g_name = g_node.substr(5);
    g_chip = "GPIO chip " + g_name + " (cp2112_gpio)";
    const std::vector<GpioChip> chips = ListGpioChips();
    for (const GpioChip& c : chips)
        std::printf("   %s: \"%s\", %u lines%s\n", c.device.c_str(), c.label.c_str(), c.lineCount,
                    c.bridge ? ", a USB GPIO bridge" : "");
    // The size comes first so that chips[0] is looked at only when there is one.
    Check(chips.size() == 1 && chips[0].device == g_node && chips[0].label == "cp2112_gpio" &&
              chips[0].lineCount == 8 && chips[0].bridge && chips[0].lines.size() == 8 &&
              chips[0].problem.empty(),
          "ListGpioChips finds the chip with its eight lines, as a bridge");
    Check(IsBridgeInSysfs("", g_name), "sysfs tells the chip is a CP2112's (driver, HID id)");
    Check(ListGpioBridges().size() == 1, "it is the one bridge");
    Check(FindGpioChip("cp2112_gpio") == g_node, "its label finds it");
}

void TheBackend(EmulatedCp2112& chip) {
    std::printf("-- the backend on the chip\n");
    chip.SetOutputs(0x3c);  // driven by an earlier program: 2-5 outputs, high
    chip.SetLatch(0x3c);
    chip.SetInputLevels(0x00);
    {
        GpioPort port(g_node);
        Check(port.description() == g_chip + " lines 0-7", port.description());
        Check(chip.latch() == 0x3c && chip.outputs() == 0xff,
              "opening makes outputs of every line and keeps the levels: latch " +
                  Bits(chip.latch()) + ", outputs " + Bits(chip.outputs()));
        GpioLine line;
        const int fd = ::open(g_node.c_str(), O_RDWR | O_CLOEXEC);
        Check(fd >= 0 && ReadLineInfo(SystemDevice(), fd, 6, line) == 0 && line.used &&
                  line.output && line.consumer == "ostrel",
              "the kernel names the lines' consumer: \"" + line.consumer + "\"");
        ::close(fd);
        Check(port.ReadPort(888) == 0x3c, "ReadPort reads the latch");
        port.SetBit(888, 0);
        Check(chip.latch() == 0x3d, "SetBit(0) raises only GPIO.0: " + Bits(chip.latch()));
        port.ClearBit(888, 5);
        Check(chip.latch() == 0x1d, "ClearBit(5) lowers only GPIO.5: " + Bits(chip.latch()));
        port.SetBit(888, 7);
        Check(chip.latch() == 0x9d, "SetBit(7) raises only GPIO.7: " + Bits(chip.latch()));
        port.SetBit(888, 4);
        Check(chip.latch() == 0x9d, "SetBit on a high line changes nothing");
        chip.SetLatch(0x42);  // another program drove the chip
        const int gets = chip.gpioGets();
        const std::uint8_t read = port.ReadPort(888);
        Check(read == 0x42 && chip.gpioGets() > gets,
              "ReadPort asks the chip each time: " + Bits(read));
        port.CheckDevice();
        pollfd watch{port.watchDescriptor(), POLLIN, 0};
        Check(::poll(&watch, 1, 0) == 0,
              "the line request of a chip that is there is not readable");
    }
    Check(chip.latch() == 0x42 && chip.outputs() == 0xff,
          "releasing leaves the lines as the chip keeps them");
}

// Active-low lines through the kernel's own flag: the wires are kept as they
// are when the flag is taken, and from then on every value is inverted both
// ways by the kernel, on those lines only.
void ActiveLowLines(EmulatedCp2112& chip) {
    std::printf("-- active-low lines through the kernel's flag\n");
    chip.SetOutputs(0xff);
    chip.SetLatch(0x01);  // wires: GPIO.0 high, the rest low
    GpioPort port(g_node);
    Check(port.TakeActiveLow(0x05), "the chip takes the active-low flag itself");
    Check(chip.latch() == 0x01, "taking the flag keeps every wire: " + Bits(chip.latch()));
    const int fd = ::open(g_node.c_str(), O_RDWR | O_CLOEXEC);
    bool flagged[3] = {};
    for (unsigned offset = 0; offset < 3; ++offset) {
        gpio_v2_line_info info{};
        info.offset = offset;
        flagged[offset] = fd >= 0 && ::ioctl(fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) == 0 &&
                          (info.flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0;
    }
    if (fd >= 0)
        ::close(fd);
    Check(flagged[0] && !flagged[1] && flagged[2],
          "the kernel shows the flag on lines 0 and 2 only");
    const std::uint8_t read = port.ReadPort(888);
    Check(read == 0x04, "a high wire reads off and a low one on, on those lines: " + Bits(read));
    port.SetBit(888, 0);
    Check(chip.latch() == 0x00, "on for line 0 is its wire low: " + Bits(chip.latch()));
    port.ClearBit(888, 2);
    Check(chip.latch() == 0x04, "off for line 2 is its wire high: " + Bits(chip.latch()));
    port.SetBit(888, 1);
    Check(chip.latch() == 0x06, "line 1, not inverted, goes high: " + Bits(chip.latch()));
    Check(port.ReadPort(888) == 0x03, "the read-back is the lines' logical state");
}

void TheAutomaticChoice() {
    std::printf("-- the automatic choice on a machine without parallel ports and relay boards\n");
    // The bridge stands in for the first address only; 632 must still get a simulated port
    // although the bridge is there.
    for (const auto& [address, expected] :
         {std::pair<std::int32_t, std::string>{888, g_chip + " lines 0-7"},
          {632, "simulated port 632"}}) {
        // A new port for each address, so the choice made for 888 cannot carry over to 632.
        SystemPort port;
        // The value read is not used: the call hands the port the address to choose for, and the
        // description afterwards names the choice.
        port.ReadPort(address);
        const std::string description = port.description();
        Check(description == expected,
              std::to_string(address) + " is served by " + description + ", expected " + expected);
    }
}

void TheEngine(EmulatedCp2112& chip) {
    std::printf("-- the engine on the chip\n");
    WriteProbeSettings(kEveryMode);
    const std::vector<Step> walk = EveryModeWalk();
    {
        // The block lets this port go before the next one asks for the same eight lines, which the
        // kernel grants to one holder at a time.
        EngineOnPort run = EngineOn("gpio:" + g_name, chip);
        chip.SetLatch(0xa5);
        run.Walk({
            {"StartUp", {kStartUp}, 0x28, 0x28},
            {"second StartUp", {kStartUp}, 0x28, 0x28},
        });
        Check(run.port->description() == g_chip + " lines 0-7",
              "gpio:" + g_name + " binds " + run.port->description());
        run.Walk(walk);
        // Toggling must start from the chip's real level: 0x49 becomes 0x48. Working from a
        // remembered low level would leave 0x49.
        chip.SetLatch(0x49);  // GPIO.0 raised from outside
        run.Walk({{"toggle bit 0 after it was raised from outside", {Click(0)}, 0x48, 0x4c}});
        run.engine.ReleasePort();
        Check(chip.latch() == 0x48, "releasing the chip leaves the lines as they were");
    }
    std::printf("-- the engine on the chip's lines in reverse order\n");
    {
        EngineOnPort run = EngineOn("gpio:cp2112_gpio:7,6,5,4,3,2,1,0", chip, Reversed);
        run.Walk({{"StartUp", {kStartUp}, 0x28, 0x28}});
        Check(run.port->description() == g_chip + " lines 7,6,5,4,3,2,1,0",
              "the label with a line list binds " + run.port->description());
        run.Walk(walk);
    }
}

void FewerLines(EmulatedCp2112& chip) {
    std::printf("-- the engine on two of the chip's lines\n");
    // Bit 0 toggle, 1 group 1 with bit 5, 2 momentary.
    WriteProbeSettings({BitMode::ModeToggle, BitMode::ModeSwitch1, BitMode::ModeMomentary,
                        BitMode::ModeNone, BitMode::ModeNone, BitMode::ModeSwitch1,
                        BitMode::ModeNone, BitMode::ModeNone});
    // With every line high at first, a write that strayed to a line outside the port would show as
    // a zero in the latch.
    chip.SetLatch(0xff);
    // Data lines 0 and 1 are GPIO.6 and GPIO.3; the other lines are not the port's.
    EngineOnPort run = EngineOn("gpio:" + g_node + ":6,3", chip, [](std::uint8_t lines) {
        return static_cast<std::uint8_t>(0xb7 | ((lines & 1u) << 6) | ((lines & 2u) << 2));
    });
    // Bits 2 and 5 have modes but no line on this port. Start-up and the release must still
    // succeed, since they would only lower those lines; raising one is the error checked below.
    run.Walk({{"StartUp: both lines low, then group 1's first member", {kStartUp}, 0x02, 0x02},
              {"toggle bit 0 on", {Click(0)}, 0x03, 0x03},
              {"momentary bit 2 released: nothing to lower", {Release(2)}, 0x03, 0x03}});
    Check(run.port->description() == g_chip + " lines 6,3",
          "two lines bind " + run.port->description());
    const Outcome raised = ErrorOf([&] { run.engine.BitPress(2); });
    Check(Says(raised, ErrorCode::DeviceUnavailable,
               {g_chip.c_str(), "drives data lines 0-1 only (lines 6,3)", "data line 2"}),
          "raising data line 2 is error 68 naming the chip and its lines");
    Check(chip.latch() == 0xff, "the failed press changed no line: " + Bits(chip.latch()));
}

void AnotherConsumer(EmulatedCp2112& chip) {
    std::printf("-- a line another program holds\n");
    // The kernel ties a line to the request that holds it, not to a process, so a request made
    // here through a separate descriptor acts as another program would.
    const int fd = ::open(g_node.c_str(), O_RDWR | O_CLOEXEC);
    // The braces zero the structure, which the kernel needs: it refuses a request whose padding is
    // not zero.
    gpio_v2_line_request request{};
    request.offsets[0] = 3;
    request.num_lines = 1;
    std::strcpy(request.consumer, "relaytool");
    request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    // On success the kernel puts a new descriptor in request.fd, and GPIO.3 stays held until that
    // is closed. The close at the end of the function is what lets later checks take all eight
    // lines.
    Check(fd >= 0 && ::ioctl(fd, GPIO_V2_GET_LINE_IOCTL, &request) == 0,
          "another program holds GPIO.3");
    // Read after the other request, because taking GPIO.3 as an output sets that line's level
    // itself; from here on only the refused port could change the latch.
    const std::uint8_t before = chip.latch();
    const Outcome busy = ErrorOf([] { GpioPort port(g_node); });
    Check(Says(busy, ErrorCode::DeviceUnavailable,
               {"Line 3 of", g_chip.c_str(), "is held by \"relaytool\""}),
          "opening the chip is error 68 naming the consumer from the kernel's line info");
    Check(chip.latch() == before, "the refused request changed no line");
    const Outcome spared = ErrorOf([] { GpioPort port(g_node, {"0", "1", "2", "4"}); });
    Check(!spared.thrown, "lines the other program does not hold still serve");
    ::close(request.fd);
    ::close(fd);
}

void Permission() {
    std::printf("-- a user without access\n");
    // As in the FTDI probe, the lambda returns its verdict and the Check is made outside AsNobody.
    Check(AsNobody([] {
              const Outcome refused = ErrorOf([] { GpioPort port(g_node); });
              return Says(
                  refused, ErrorCode::PermissionDenied,
                  {g_node.c_str(), "(owner ", "mode 0600", "70-ostrel-gpio.rules", "uaccess"});
          }),
          "opening as another user is error 70 naming the node, owner, mode and the udev rule");
}

void OtherNodes() {
    std::printf("-- a node that is no GPIO chip\n");
    // The kernel's sysfs tells a character device's kind; a serial console
    // and the null device are refused before anything opens them.
    for (const char* node : {"/dev/null", "/dev/console"}) {
        const Outcome refused = ErrorOf([node] { GpioPort port(node); });
        Check(Says(refused, ErrorCode::DeviceUnavailable,
                   {node, "is not a GPIO chip (it is a", "so it was not opened"}),
              std::string(node) + " is error 68, not opened: " + refused.detail);
    }
}

void Unplugging(EmulatedCp2112& chip) {
    std::printf("-- unplugging the chip while it runs\n");
    // Two toggles and no groups: start-up leaves every line low, and clicking bit 1 gives 0x02.
    WriteProbeSettings({BitMode::ModeToggle, BitMode::ModeToggle, BitMode::ModeNone,
                        BitMode::ModeNone, BitMode::ModeNone, BitMode::ModeNone, BitMode::ModeNone,
                        BitMode::ModeNone});
    EngineOnPort run = EngineOn("gpio:" + g_name, chip);
    run.Walk({{"StartUp", {kStartUp}, 0x00, 0x00}, {"toggle bit 1 on", {Click(1)}, 0x02, 0x02}});
    Check(run.port->watchDescriptor() >= 0, "the program's port offers a descriptor to watch");
    // Must not throw here, so that the same call failing later can be put down to the unplugging.
    run.port->CheckDevice();
    // Someone already waiting on the descriptor, as an event loop is, is woken.
    int ready = 0;
    // The waiter writes ready, revents and woken, and this thread reads them after join, which
    // orders the accesses without a lock.
    short revents = 0;
    std::chrono::steady_clock::time_point woken;
    std::thread waiter([&] {
        pollfd watch{run.port->watchDescriptor(), POLLIN, 0};
        // The limit of 3 s makes the thread end even if nothing wakes it, so the join below cannot
        // hang.
        ready = ::poll(&watch, 1, 3000);
        revents = watch.revents;
        woken = std::chrono::steady_clock::now();
    });
    ::usleep(200000);
    // The pause before this gives the waiter time to be inside poll already. The clock is read
    // before Unplug, so the delay measured includes the unplugging itself.
    const auto unplugged = std::chrono::steady_clock::now();
    chip.Unplug();
    waiter.join();
    const auto noticed =
        std::chrono::duration_cast<std::chrono::milliseconds>(woken - unplugged).count();
    // A poll that timed out would give ready 0 after some 2800 ms, the 3000 ms limit less the 200
    // ms pause. The revents are printed but not checked, so a hang-up or error counts as a wake-up
    // too.
    Check(ready == 1 && noticed < 1000,
          "a poll waiting on the watch descriptor wakes when the chip goes (after " +
              std::to_string(noticed) + " ms, revents " + std::to_string(revents) + ")");
    const Outcome watched = ErrorOf([&] { run.port->CheckDevice(); });
    Check(Says(watched, ErrorCode::DeviceUnavailable, {g_chip.c_str(), "has gone"}),
          "the watch reports error 68 naming the chip");
    const Outcome clicked = ErrorOf([&] { run.engine.BitClick(0); });
    Check(Says(clicked, ErrorCode::DeviceUnavailable, {g_chip.c_str(), "has gone"}),
          "a click after the unplug is error 68 naming the chip");
    // The click fails on the port already in use, whereas the start-up is expected to fail because
    // the chip's node is no longer there, hence a different error.
    const Outcome restarted = ErrorOf([&] { run.engine.StartUp(); });
    Check(Says(restarted, ErrorCode::FileNotFound, {g_node.c_str(), "does not exist"}),
          "a start-up after the unplug fails instead of succeeding");
}

// The built program on the chip, chosen automatically, worked through
// ostrelctl; then the chip is pulled out while it runs.
void TheProgram(EmulatedCp2112& chip) {
    std::printf("-- the built program on the chip, worked through ostrelctl\n");
    // This probe counts a missing program or client as a failure, where the FTDI probe passes over
    // it.
    if (::access(kGuestProgram, X_OK) != 0 || ::access(kGuestClient, X_OK) != 0) {
        Check(false, "the built program and ostrelctl are in the guest");
        return;
    }
    // Sets the environment the program inherits, so it must come before StartProgram; it ends the
    // bus only when the function returns, after the program has gone.
    const GuestSession session;
    Check(session.runs(), "a private session bus runs " + ReadText("/tmp/dbus.out"));
    WriteProbeSettings(kEveryMode);
    // All lines high, so the 0x28 checked below can only come from the program's own start-up.
    chip.SetLatch(0xff);
    constexpr const char* kOutput = "/tmp/ostrel.out";
    // No --port is given, so the program has to find the bridge by itself.
    const pid_t program = StartProgram({kGuestProgram, "--settings", kSettingsPath}, kOutput);
    // Its bus name comes from the chip it chose: org.ostrel.Ostrel.gpiochipN.
    const bool offered = WaitFor([] { return RunClient(g_name, {"get"}).status == 0; }, 60);
    Check(offered, "ostrel chooses the bridge and offers its control interface as " + g_name + " " +
                       ReadText(kOutput));
    const auto expect = [&chip](const std::string& step, std::uint8_t lines) {
        const ClientRun get = RunClient(g_name, {"get"});
        CheckProgramLines(step, lines, get, chip.latch() == lines && chip.outputs() == 0xff,
                          "the chip's latch holds " + Bits(chip.latch()));
    };
    expect("start-up: every line low, then each group's first member", 0x28);
    std::vector<ClientStep> steps = EveryModeClientSteps();
    // The walk ends at 0x48, and these steps go on from there. Setting bit 0 on twice must leave
    // 0x49 both times, where a second click would have gone back to 0x48.
    steps.insert(steps.end(),
                 {
                     {{"set", "B0", "on"}, "set bit 0 on by its caption", 0x49},
                     {{"set", "0", "on"}, "set bit 0 on again changes nothing", 0x49},
                     {{"set", "b0", "off"}, "set bit 0 off, its caption in another case", 0x48},
                     {{"pulse", "1", "0.1s"}, "a pulse given in seconds ends low", 0x48},
                 });
    RunClientSteps(g_name, steps, expect);

    // What ostrelctl ports (and ostrel --list-ports) lists here: the bridge,
    // taken by the automatic choice for 888, while the program holds it.
    const ClientRun ports = RunClient(g_name, {"ports"});
    // Only the beginning of the output is compared, so the bridge must be listed first but other
    // entries may follow.
    Check(ports.status == 0 &&
              ports.out.starts_with("gpio:" + g_name + "\tGPIO chip " + g_name +
                                    " (cp2112_gpio), 8 lines, USB GPIO bridge; automatic choice "
                                    "for 888 (LPT 1)\n"),
          "ostrelctl ports lists the bridge as the choice for 888: " + ports.out);

    // A second launch on the same settings takes the same chip: it asks the
    // running program to bring its window forward and ends with status 0.
    constexpr const char* kSecondOutput = "/tmp/ostrel-second.out";
    // It needs an output file of its own: StartProgram empties the file it is given, and the first
    // program's output is still to be searched for the unplug error.
    const pid_t second = StartProgram({kGuestProgram, "--settings", kSettingsPath}, kSecondOutput);
    int secondStatus = -1;
    // With WNOHANG waitpid returns 0 while the child still runs, so the wait goes on until the
    // child is collected or 20 s have passed.
    const bool ended =
        WaitFor([&] { return ::waitpid(second, &secondStatus, WNOHANG) == second; }, 20);
    // `ended` stays false in this case, so the check below fails without looking at the exit
    // status.
    if (!ended)
        ::kill(second, SIGKILL);
    Check(ended && WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0 &&
              ReadText(kSecondOutput).find("already runs on " + g_name) != std::string::npos,
          "a second launch on the chip hands over to the running program and ends with 0: " +
              ReadText(kSecondOutput));

    // The first program must still be running after the second launch, as it is the one that has
    // to report the loss. CheckUnplugReported then ends it, before the session's bus goes.
    chip.Unplug();
    CheckUnplugReported(program, kOutput, g_chip + " (" + g_node + ") has gone",
                        "unplugged, the program reports error 68 naming the chip at once: ");
}

void AllChecks() {
    {
        EmulatedCp2112 chip;
        FindTheChip(chip);
        if (g_node.empty())
            return;
        TheBackend(chip);
        ActiveLowLines(chip);
        TheAutomaticChoice();
        TheEngine(chip);
        FewerLines(chip);
        AnotherConsumer(chip);
        Permission();
        OtherNodes();
        TheProgram(chip);
    }
    EmulatedCp2112 chip;
    g_node = chip.WaitForGpioChip();
    Check(!g_node.empty(), "a second chip plugged in has a gpiochip: " + g_node);
    g_name = g_node.substr(5);
    g_chip = "GPIO chip " + g_name + " (cp2112_gpio)";
    Unplugging(chip);
}

}  // namespace
}  // namespace ostrel::testing

int main() {
    return ostrel::testing::RunChecks(ostrel::testing::AllChecks);
}
