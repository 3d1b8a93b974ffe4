// Runs inside the test virtual machine, as root, with the USB host core,
// dummy_hcd (two controller pairs), the gadget framework with FunctionFS and
// ftdi_sio loaded. It plugs in two emulated FT245R boards, one per bus,
// which ftdi_sio binds to as to any FT232R serial cable; drives one of them
// through usbfs with the FTDI backend and the engine, checking every
// read-back against the pins the emulated chip holds, and checks that the
// other is never touched and stays with ftdi_sio. It prints one line per
// check and ends with "OSTREL-VM: PASS" or "OSTREL-VM: FAIL"; the exit status
// is 0 only when every check passed.

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/runtime_error.h"
#include "engine/engine.h"
#include "ports/ftdi/ftdi_boards.h"
#include "ports/ftdi/ftdi_port.h"
#include "ports/port_request.h"
#include "ports/system_port.h"
#include "tests/vm/emulated_ftdi_board.h"
#include "tests/vm/guest_program.h"
#include "tests/vm/probe_support.h"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBoard = "OSTRFT01";
constexpr const char* kOther = "OSTRFT02";

std::string g_otherName;  // the untouched board under /sys/bus/usb/devices

// The driver bound to the first interface of the USB device `name`.
std::string DriverOf(const std::string& name) {
    std::error_code ec;
    const fs::path driver =
        fs::read_symlink("/sys/bus/usb/devices/" + name + "/" + name + ":1.0/driver", ec);
    return ec ? std::string() : driver.filename().string();
}

// The bit-bang requests and bytes a board has been sent.
int Driven(const EmulatedFtdiBoard& board) {
    return board.Count("reset") + board.Count("bitmode") + board.Count("pins") +
           board.Count("bulk");
}

// The engine on the program's port for the request `text`, checking the
// pins `board` holds after each step.
EngineOnPort EngineOn(const char* text, EmulatedFtdiBoard& board) {
    return EngineOnPort(
        text, [&board] { return board.pins(); }, "board " + board.serial());
}

void FindTheBoards(EmulatedFtdiBoard& board, EmulatedFtdiBoard& other) {
    std::printf("-- finding the boards\n");
    const std::string boardName = board.WaitForDevice("ftdi_sio");
    g_otherName = other.WaitForDevice("ftdi_sio");
    Check(!boardName.empty() && !g_otherName.empty(),
          "the host enumerates both boards and ftdi_sio binds to them: usb " + boardName +
              " and usb " + g_otherName);
    const std::vector<FtdiDevice> devices = ListFtdiDevices();
    std::printf("%s", FtdiDeviceLines(devices).c_str());
    Check(devices.size() == 2 && devices[0].serial == kBoard && devices[1].serial == kOther &&
              devices[0].description == "FT245R USB FIFO" && devices[0].product == 0x6001,
          "the listing finds both boards in order of serial, with their product string");
    Check(devices.size() == 2 && devices[0].heldBySerialDriver() &&
              devices[1].heldBySerialDriver() && devices[1].driver == "ftdi_sio" &&
              devices[1].tty.starts_with("ttyUSB") && fs::exists("/dev/" + devices[1].tty),
          "the listing says ftdi_sio holds both, with their ttys");
    Check(Driven(board) == 0 && Driven(other) == 0, "listing sends neither board anything");
}

void TheBackend(EmulatedFtdiBoard& board) {
    std::printf("-- the backend on board %s\n", kBoard);
    board.SetPins(0x3c);
    const FtdiDevice found = FindFtdiBoard(kBoard);
    {
        FtdiPort port(found);
        Check(port.description() == std::string("FTDI board ") + kBoard, port.description());
        Check(DriverOf(found.sysName) == "usbfs",
              "opening takes the interface from ftdi_sio: it is claimed through usbfs");
        Check(board.mode() == 0x01 && board.mask() == 0xff && board.Count("bitmode 01ff") == 1,
              "the chip is in asynchronous bit-bang mode, all eight pins outputs");
        Check(board.Count("bitmode 01ff index 0001") == 1, "set bit mode names port 1");
        Check(board.pins() == 0x3c, "opening leaves the pins as they were: " + Bits(board.pins()));
        Check(port.ReadPort(888) == 0x3c, "ReadPort reads the pins as the chip holds them");
        const int bytes = board.Count("bulk");
        port.SetBit(888, 0);
        Check(board.pins() == 0x3d && board.Count("bulk") == bytes + 1,
              "SetBit(0) sends one byte raising only pin 0: " + Bits(board.pins()));
        port.ClearBit(888, 5);
        Check(board.pins() == 0x1d, "ClearBit(5) lowers only pin 5: " + Bits(board.pins()));
        port.SetBit(888, 7);
        Check(board.pins() == 0x9d, "SetBit(7) raises only pin 7: " + Bits(board.pins()));
        port.SetBit(888, 4);
        Check(board.pins() == 0x9d, "SetBit on a high pin changes nothing");
        const int reads = board.Count("pins");
        Check(port.ReadPort(888) == 0x9d && port.ReadPort(888) == 0x9d &&
                  board.Count("pins") == reads + 2,
              "ReadPort asks the chip each time");
        board.SetPins(0x42);  // pins forced by what is wired to them
        Check(port.ReadPort(888) == 0x42, "ReadPort reads the pins, not the byte last sent");
        port.CheckDevice();
        pollfd watch{port.watchDescriptor(), POLLIN, 0};
        Check(::poll(&watch, 1, 0) == 0, "the node of a connected board does not hang up");
    }
    const int sent = Driven(board);
    ::usleep(100000);
    Check(board.pins() == 0x42 && board.mode() == 0x01 && Driven(board) == sent,
          "closing sends nothing: no reset, no mode change, the pins as they were");
}

void TheEngine(EmulatedFtdiBoard& board) {
    std::printf("-- the engine on board %s\n", kBoard);
    WriteProbeSettings(kEveryMode);
    EngineOnPort run = EngineOn("ftdi:OSTRFT01", board);
    run.Walk({
        {"StartUp", {kStartUp}, 0x28, 0x28},
        {"second StartUp", {kStartUp}, 0x28, 0x28},
    });
    Check(run.port->description() == "FTDI board OSTRFT01" && run.port->id() == "ftdi_OSTRFT01",
          "ftdi:OSTRFT01 binds " + run.port->description() + ", id " + run.port->id());
    run.Walk(EveryModeWalk());
    board.SetPins(0x49);  // pin 0 forced high from outside
    run.Walk({{"toggle bit 0 after it was forced from outside", {Click(0)}, 0x48, 0x4c}});
    run.engine.ReleasePort();
    Check(board.pins() == 0x48, "releasing the board leaves the pins as they were");
}

void AnUnknownSerial(EmulatedFtdiBoard& other) {
    std::printf("-- a serial that is not connected\n");
    WriteProbeSettings({BitMode::ModeToggle, BitMode::ModeNone, BitMode::ModeNone,
                        BitMode::ModeNone, BitMode::ModeNone, BitMode::ModeNone, BitMode::ModeNone,
                        BitMode::ModeNone});
    LastIndicators view;
    SystemPort* port = nullptr;
    Engine engine(kSettingsPath, SystemPortFor("ftdi:NOSUCH", port), view);
    const Outcome missing = ErrorOf([&] { engine.StartUp(); });
    Check(Says(missing, ErrorCode::DeviceUnavailable,
               {"\"NOSUCH\"", "ftdi:OSTRFT01", "ftdi:OSTRFT02", "serial driver ftdi_sio"}),
          "an unknown serial is error 68 listing the connected boards");
    Check(Driven(other) == 0, "looking for it sends the other board nothing");
}

void TheOtherBoard(EmulatedFtdiBoard& other) {
    std::printf("-- the board nobody named\n");
    Check(DriverOf(g_otherName) == "ftdi_sio",
          "board " + std::string(kOther) + " is still held by ftdi_sio: " + DriverOf(g_otherName));
    Check(Driven(other) == 0 && other.mode() == 0,
          "it was never sent a reset, a bit mode, a pin read or a byte");
    bool tty = false;
    std::error_code ec;
    for (fs::directory_iterator
             it("/sys/bus/usb/devices/" + g_otherName + "/" + g_otherName + ":1.0", ec),
         end;
         !ec && it != end; it.increment(ec))
        tty = tty || it->path().filename().string().starts_with("ttyUSB");
    Check(tty, "its serial port is still there");
}

void Permission() {
    std::printf("-- a user without access\n");
    const FtdiDevice found = FindFtdiBoard(kBoard);
    Check(AsNobody([&] {
              const Outcome refused = ErrorOf([&] { FtdiPort port(found); });
              return Says(refused, ErrorCode::PermissionDenied,
                          {"ATTR{serial}==\"OSTRFT01\"", "TAG+=\"uaccess\"", "(owner ",
                           "It is FTDI board OSTRFT01"});
          }),
          "opening as another user is error 70 with the udev rule for that serial");
}

void Unplugging(EmulatedFtdiBoard& board) {
    std::printf("-- unplugging board %s while it runs\n", kBoard);
    WriteProbeSettings({BitMode::ModeToggle, BitMode::ModeToggle, BitMode::ModeNone,
                        BitMode::ModeNone, BitMode::ModeNone, BitMode::ModeNone, BitMode::ModeNone,
                        BitMode::ModeNone});
    EngineOnPort run = EngineOn("ftdi:OSTRFT01", board);
    run.Walk({{"StartUp", {kStartUp}, 0x00, 0x00}, {"toggle bit 1 on", {Click(1)}, 0x02, 0x02}});
    UnplugWhileWatched(run, [&] { board.Unplug(); }, {"FTDI board OSTRFT01", "was unplugged"});
    const Outcome clicked = ErrorOf([&] { run.engine.BitClick(0); });
    Check(Says(clicked, ErrorCode::DeviceUnavailable, {"FTDI board OSTRFT01", "was unplugged"}),
          "a click after the unplug is error 68 naming the board");
    const Outcome restarted = ErrorOf([&] { run.engine.StartUp(); });
    Check(Says(restarted, ErrorCode::DeviceUnavailable, {"\"OSTRFT01\"", "ftdi:OSTRFT02"}),
          "a start-up after the unplug is error 68: the board is no longer connected");
}

// --- the built program, brought into the guest with its libraries -------

constexpr const char* kProgramOutput = "/tmp/ostrel.out";

ClientRun Client(std::vector<std::string> arguments) {
    return RunClient("ftdi:OSTRFT01", std::move(arguments));
}

void TheProgram(EmulatedFtdiBoard& board) {
    std::printf("-- the built program on board %s, worked through ostrelctl\n", kBoard);
    // A build without the windows brings no program (the test brings it
    // whenever it is built, and fails when it cannot).
    if (::access(kGuestProgram, X_OK) != 0 || ::access(kGuestClient, X_OK) != 0) {
        std::printf("   not in this guest: the build has no program\n");
        return;
    }
    board.Plug();
    Check(!board.WaitForDevice("ftdi_sio").empty(), "the board is plugged in again");
    const GuestSession session;
    Check(session.runs(), "a private session bus runs " + ReadText("/tmp/dbus.out"));
    WriteProbeSettings(kEveryMode);
    const pid_t program = StartProgram(
        {kGuestProgram, "--settings", kSettingsPath, "--port", "ftdi:OSTRFT01"}, kProgramOutput);
    const bool offered = WaitFor([] { return Client({"get"}).status == 0; }, 60);
    Check(offered, "ostrel --port ftdi:OSTRFT01 starts and offers its control interface " +
                       ReadText(kProgramOutput));
    const auto expect = [&board](const std::string& step, std::uint8_t lines) {
        const ClientRun get = Client({"get"});
        CheckProgramLines(step, lines, get, board.pins() == lines,
                          "board drives " + Bits(board.pins()));
    };
    expect("start-up: every line low, then each group's first member", 0x28);
    Check(board.mode() == 0x01 && board.mask() == 0xff,
          "the program put the chip in bit-bang mode");
    RunClientSteps("ftdi:OSTRFT01", EveryModeClientSteps(), expect);

    board.Unplug();
    CheckUnplugReported(program, kProgramOutput, "FTDI board OSTRFT01",
                        "unplugged, the program reports error 68 naming the board: ");
}

void AllChecks() {
    EmulatedFtdiBoard board(kBoard, "dummy_udc.0");
    EmulatedFtdiBoard other(kOther, "dummy_udc.1");
    FindTheBoards(board, other);
    TheBackend(board);
    TheEngine(board);
    AnUnknownSerial(other);
    Permission();
    Unplugging(board);
    TheProgram(board);
    TheOtherBoard(other);
}

}  // namespace
}  // namespace ostrel::testing

int main() {
    return ostrel::testing::RunChecks(ostrel::testing::AllChecks);
}
