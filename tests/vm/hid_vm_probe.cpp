// Runs inside the test virtual machine, as root, with hid, hid-generic and
// uhid loaded and no parallel port driver. It plugs in emulated USB relay
// boards (an 8-relay board on the USB bus and a 2-relay board on a virtual
// bus), drives them through the real hidraw driver with the relay board
// backend and the engine, and checks every read-back against the relays the
// emulated board holds. It prints one line per check and ends with
// "OSTREL-VM: PASS" or "OSTREL-VM: FAIL"; the exit status is 0 only when
// every check passed.

#include <linux/input.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/runtime_error.h"
#include "engine/engine.h"
#include "ports/port_list.h"
#include "ports/port_request.h"
#include "ports/system_port.h"
#include "ports/usbrelay/hid_boards.h"
#include "ports/usbrelay/hid_relay_port.h"
#include "tests/vm/emulated_relay_board.h"
#include "tests/vm/probe_support.h"

namespace ostrel::testing {
namespace {

std::string g_eightNode, g_twoNode;

// The engine on the program's port for the request `text`, checking the
// relays `board` holds after each step.
EngineOnPort EngineOn(const char* text, EmulatedRelayBoard& board) {
    return EngineOnPort(
        text, [&board] { return board.relays(); }, "board " + board.serial());
}

void TheAutomaticChoice() {
    std::printf("-- the automatic choice on a machine without parallel ports\n");
    for (const auto& [address, expected] :
         {std::pair<std::int32_t, const char*>{888, "USB relay board OSTR2 (2 relays)"},
          {632, "USB relay board OSTR8 (8 relays)"}}) {
        SystemPort port;
        port.ReadPort(address);
        const std::string description = port.description();
        Check(description == expected,
              std::to_string(address) + " is served by " + description + ", expected " + expected);
    }
}

void FindTheBoards(EmulatedRelayBoard& eight, EmulatedRelayBoard& two) {
    std::printf("-- finding the boards\n");
    g_eightNode = eight.WaitForNode();
    g_twoNode = two.WaitForNode();
    Check(!g_eightNode.empty(), "the 8-relay board has a hidraw node: " + g_eightNode);
    Check(!g_twoNode.empty(), "the 2-relay board has a hidraw node: " + g_twoNode);
    const std::vector<ostrel::RelayBoard> boards = ostrel::ListRelayBoards();
    for (const ostrel::RelayBoard& b : boards)
        std::printf("   %s: %d relays, serial %s\n", b.device.c_str(), b.relayCount,
                    b.serial.c_str());
    // In order of serial: "OSTR2" before "OSTR8"; the one on the virtual bus is found too.
    Check(boards.size() == 2 && boards[0].device == g_twoNode && boards[0].serial == "OSTR2" &&
              boards[0].relayCount == 2 && boards[1].device == g_eightNode &&
              boards[1].serial == "OSTR8" && boards[1].relayCount == 8,
          "ListRelayBoards finds both boards by their nodes, in order of serial");
    Check(ostrel::FindRelayBoard("OSTR8").device == g_eightNode, "the board with serial OSTR8");
}

void TheBackend(EmulatedRelayBoard& eight) {
    std::printf("-- the backend on the 8-relay board\n");
    eight.SetRelays(0x3c);
    {
        HidRelayPort port(g_eightNode);
        Check(port.serial() == "OSTR8" && port.relayCount() == 8,
              "opening reads serial " + port.serial() + " and count " +
                  std::to_string(port.relayCount()));
        Check(port.description() == "USB relay board OSTR8 (8 relays)", port.description());
        Check(eight.relays() == 0x3c, "opening leaves the relays as they were");
        Check(port.ReadPort(888) == 0x3c, "ReadPort reads the relays as the board holds them");
        port.SetBit(888, 0);
        Check(eight.relays() == 0x3d,
              "SetBit(0) switches on only relay 1: " + Bits(eight.relays()));
        port.ClearBit(888, 5);
        Check(eight.relays() == 0x1d,
              "ClearBit(5) switches off only relay 6: " + Bits(eight.relays()));
        port.SetBit(888, 7);
        Check(eight.relays() == 0x9d,
              "SetBit(7) switches on only relay 8: " + Bits(eight.relays()));
        port.SetBit(888, 4);
        Check(eight.relays() == 0x9d, "SetBit on a relay that is on changes nothing");
        eight.SetRelays(0x42);  // another program switched them
        const int gets = eight.gets();
        const std::uint8_t read = port.ReadPort(888);
        Check(read == 0x42 && eight.gets() == gets + 1,
              "ReadPort asks the board each time: " + Bits(read));
        port.CheckDevice();
        pollfd watch{port.watchDescriptor(), POLLIN, 0};
        Check(::poll(&watch, 1, 0) == 0, "the node of a connected board is not readable");
    }
    Check(eight.relays() == 0x42, "closing leaves the relays as they were");
}

void TheEngine(EmulatedRelayBoard& eight) {
    std::printf("-- the engine on the 8-relay board\n");
    WriteProbeSettings(kEveryMode);
    EngineOnPort run = EngineOn("usbrelay:OSTR8", eight);
    eight.SetRelays(0xa5);
    run.Walk({
        {"StartUp", {kStartUp}, 0x28, 0x28},
        {"second StartUp", {kStartUp}, 0x28, 0x28},
    });
    Check(run.port->description() == "USB relay board OSTR8 (8 relays)",
          "usbrelay:OSTR8 binds " + run.port->description());
    run.Walk(EveryModeWalk());
    eight.SetRelays(0x49);  // relay 1 switched on from outside
    run.Walk({{"toggle bit 0 after it was switched from outside", {Click(0)}, 0x48, 0x4c}});
    run.engine.ReleasePort();
    Check(eight.relays() == 0x48, "releasing the board leaves the relays as they were");
}

void TheTwoRelayBoard(EmulatedRelayBoard& two) {
    std::printf("-- the engine on the 2-relay board\n");
    // Bit 0 toggle, 1 group 1 with bit 5, 2 momentary, 3 none.
    WriteProbeSettings({BitMode::ModeToggle, BitMode::ModeSwitch1, BitMode::ModeMomentary,
                        BitMode::ModeNone, BitMode::ModeNone, BitMode::ModeSwitch1,
                        BitMode::ModeNone, BitMode::ModeNone});
    EngineOnPort run = EngineOn("", two);
    two.SetRelays(0x01);
    run.Walk({{"StartUp: every relay off, then group 1's first member", {kStartUp}, 0x02, 0x02}});
    Check(run.port->description() == "USB relay board OSTR2 (2 relays)",
          "the automatic choice for 888 binds " + run.port->description());
    run.Walk({
        {"toggle bit 0 on", {Click(0)}, 0x03, 0x03},
        {"momentary bit 2 released: nothing to lower", {Release(2)}, 0x03, 0x03},
    });
    const Outcome raised = ErrorOf([&] { run.engine.BitPress(2); });
    Check(Says(raised, ErrorCode::DeviceUnavailable, {"OSTR2", "has 2 relays", "line 2"}),
          "raising line 2 of the 2-relay board is error 68 naming the board and its count");
    const Outcome group = ErrorOf([&] { run.engine.BitClick(5); });
    Check(Says(group, ErrorCode::DeviceUnavailable, {"OSTR2", "has 2 relays", "line 5"}),
          "selecting group member 5 fails the same way");
    Check(two.relays() == 0x01,
          "the group click lowered bit 1 before it failed: " + Bits(two.relays()));
}

void Unplugging(EmulatedRelayBoard& two) {
    std::printf("-- unplugging the 2-relay board while it runs\n");
    WriteProbeSettings({BitMode::ModeToggle, BitMode::ModeToggle, BitMode::ModeNone,
                        BitMode::ModeNone, BitMode::ModeNone, BitMode::ModeNone, BitMode::ModeNone,
                        BitMode::ModeNone});
    EngineOnPort run = EngineOn(g_twoNode.c_str(), two);
    run.Walk({{"StartUp", {kStartUp}, 0x00, 0x00}, {"toggle bit 1 on", {Click(1)}, 0x02, 0x02}});
    Check(run.port->description() == "USB relay board OSTR2 (2 relays)",
          g_twoNode + " binds " + run.port->description());
    UnplugWhileWatched(run, [&] { two.Unplug(); }, {"OSTR2", "was unplugged"});
    const auto before = std::chrono::steady_clock::now();
    const Outcome clicked = ErrorOf([&] { run.engine.BitClick(0); });
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - before);
    Check(Says(clicked, ErrorCode::DeviceUnavailable, {"OSTR2", "was unplugged"}),
          "a click after the unplug is error 68 naming the board, after " +
              std::to_string(took.count()) + " ms");
    const Outcome restarted = ErrorOf([&] { run.engine.StartUp(); });
    Check(restarted.thrown, "a start-up on the vanished node fails instead of succeeding");
}

// What `ostrel --list-ports` and `ostrelctl ports` print (ListedPortsText of
// ListPorts()): the boards by serial with their relay counts and nodes, the
// automatic choice for 888 and 632, and for a user without access the rule.
void TheList() {
    std::printf("-- the list of ports\n");
    const std::string text = ostrel::ListedPortsText(ostrel::ListPorts());
    std::printf("%s", text.c_str());
    const std::string expected = "usbrelay:OSTR2\tUSB relay board OSTR2, 2 relays, " + g_twoNode +
                                 "; automatic choice for 888 (LPT 1)\n"
                                 "usbrelay:OSTR8\tUSB relay board OSTR8, 8 relays, " +
                                 g_eightNode +
                                 "; automatic choice for 632 (LPT 2)\n"
                                 "simulated\tsimulated port, data registers ";
    Check(text.starts_with(expected), "the list names both boards and the automatic choice");
    Check(text.find("cannot be used") == std::string::npos, "root may use every port");

    int pipe[2];
    Check(::pipe(pipe) == 0, "a pipe for the other user's list");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const std::string listed = ostrel::ListedPortsText(ostrel::ListPorts());
        const bool written =
            ::write(pipe[1], listed.data(), listed.size()) == ssize_t(listed.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe[1]);
    std::string listed;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        listed.append(buffer, std::size_t(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::printf("%s", listed.c_str());
    Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the other user's list was made");
    // The boards cannot tell that user their serials: they are listed by node.
    Check(
        listed.find(g_twoNode + "\tUSB relay board, 2 relays, " + g_twoNode) != std::string::npos &&
            listed.find("\tcannot be used: ") != std::string::npos &&
            listed.find("70-ostrel-usbrelay.rules") != std::string::npos,
        "for a user without access the list names the boards' nodes and the udev rule");
}

void Permission() {
    std::printf("-- a user without access\n");
    Check(AsNobody([] {
              const Outcome refused = ErrorOf([] { HidRelayPort port(g_eightNode); });
              return Says(refused, ErrorCode::PermissionDenied,
                          {"70-ostrel-usbrelay.rules", "uaccess", "(owner "});
          }),
          "opening as another user is error 70 naming the udev rule");
}

void AllChecks() {
    EmulatedRelayBoard eight("OSTR8", 8, BUS_USB);
    EmulatedRelayBoard two("OSTR2", 2, BUS_VIRTUAL);
    FindTheBoards(eight, two);
    TheBackend(eight);
    TheAutomaticChoice();
    TheEngine(eight);
    TheTwoRelayBoard(two);
    TheList();
    Permission();
    Unplugging(two);
}

}  // namespace
}  // namespace ostrel::testing

int main() {
    return ostrel::testing::RunChecks(ostrel::testing::AllChecks);
}
