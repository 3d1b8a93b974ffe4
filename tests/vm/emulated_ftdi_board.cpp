#include "tests/vm/emulated_ftdi_board.h"

#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace ostrel::testing {

namespace {

namespace fs = std::filesystem;

constexpr const char* kGadgets = "/sys/kernel/config/usb_gadget";

// The chip's one interface: vendor class, a bulk-in and a bulk-out endpoint.
struct __attribute__((packed)) Interface {
    usb_interface_descriptor interface;
    usb_endpoint_descriptor_no_audio in;
    usb_endpoint_descriptor_no_audio out;
};

struct __attribute__((packed)) Descriptors {
    usb_functionfs_descs_head_v2 header;
    __le32 fsCount;
    __le32 hsCount;
    Interface fs;
    Interface hs;
};

Interface ChipInterface(std::uint16_t packetSize) {
    Interface d{};
    d.interface.bLength = USB_DT_INTERFACE_SIZE;
    d.interface.bDescriptorType = USB_DT_INTERFACE;
    d.interface.bNumEndpoints = 2;
    d.interface.bInterfaceClass = USB_CLASS_VENDOR_SPEC;
    d.interface.bInterfaceSubClass = 0xff;
    d.interface.bInterfaceProtocol = 0xff;
    for (auto* endpoint : {&d.in, &d.out}) {
        endpoint->bLength = USB_DT_ENDPOINT_SIZE;
        endpoint->bDescriptorType = USB_DT_ENDPOINT;
        endpoint->bmAttributes = USB_ENDPOINT_XFER_BULK;
        endpoint->wMaxPacketSize = packetSize;
    }
    d.in.bEndpointAddress = 1 | USB_DIR_IN;
    d.out.bEndpointAddress = 2 | USB_DIR_OUT;
    return d;
}

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    if (!out)
        throw std::runtime_error("cannot write \"" + text + "\" to " + path);
}

void WriteAll(int fd, const void* data, std::size_t size, const char* what) {
    if (::write(fd, data, size) != static_cast<ssize_t>(size))
        Fail(what);
}

std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// A signal that only interrupts the threads' blocking reads.
void Interrupted(int) {}
void InstallInterrupt() {
    struct sigaction action {};
    action.sa_handler = Interrupted;  // no SA_RESTART: the read returns EINTR
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, nullptr);
}

std::atomic<int> g_boards{0};

}  // namespace

EmulatedFtdiBoard::EmulatedFtdiBoard(std::string serial, std::string udc)
    : m_serial(std::move(serial)),
      m_udc(std::move(udc)),
      m_name("ft" + std::to_string(g_boards++)),
      m_gadget(std::string(kGadgets) + "/" + m_name),
      m_mount("/dev/ffs-" + m_name) {
    InstallInterrupt();
    if (::mkdir(m_gadget.c_str(), 0755) != 0)
        Fail("mkdir " + m_gadget);
    Write(m_gadget + "/idVendor", "0x0403");
    Write(m_gadget + "/idProduct", "0x6001");
    Write(m_gadget + "/bcdDevice", "0x0600");
    Write(m_gadget + "/bcdUSB", "0x0200");
    Write(m_gadget + "/max_speed", "full-speed");  // as the chip: a full-speed device
    fs::create_directories(m_gadget + "/strings/0x409");
    Write(m_gadget + "/strings/0x409/manufacturer", "FTDI");
    Write(m_gadget + "/strings/0x409/product", "FT245R USB FIFO");
    Write(m_gadget + "/strings/0x409/serialnumber", m_serial);
    fs::create_directories(m_gadget + "/configs/c.1");
    Write(m_gadget + "/configs/c.1/MaxPower", "90");
    const std::string function = m_gadget + "/functions/ffs." + m_name;
    if (::mkdir(function.c_str(), 0755) != 0)
        Fail("mkdir " + function);
    if (::symlink(function.c_str(), (m_gadget + "/configs/c.1/ffs." + m_name).c_str()) != 0)
        Fail("link the function into the configuration");
    ::mkdir(m_mount.c_str(), 0755);
    if (::mount(m_name.c_str(), m_mount.c_str(), "functionfs", 0, nullptr) != 0)
        Fail("mount functionfs at " + m_mount);

    m_ep0 = ::open((m_mount + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
    if (m_ep0 < 0)
        Fail("open " + m_mount + "/ep0");
    Descriptors descriptors{};
    descriptors.header.magic = FUNCTIONFS_DESCRIPTORS_MAGIC_V2;
    descriptors.header.length = sizeof descriptors;
    // The chip's requests have the device as recipient: FunctionFS hands
    // those to user space only when asked to.
    descriptors.header.flags =
        FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_ALL_CTRL_RECIP;
    descriptors.fsCount = 3;
    descriptors.hsCount = 3;
    descriptors.fs = ChipInterface(64);
    descriptors.hs = ChipInterface(512);
    WriteAll(m_ep0, &descriptors, sizeof descriptors, "write the descriptors");
    usb_functionfs_strings_head strings{};
    strings.magic = FUNCTIONFS_STRINGS_MAGIC;
    strings.length = sizeof strings;
    WriteAll(m_ep0, &strings, sizeof strings, "write the strings");
    // ep1 is the bulk-in endpoint, ep2 the bulk-out one.
    m_bulkOut = ::open((m_mount + "/ep2").c_str(), O_RDWR | O_CLOEXEC);
    if (m_bulkOut < 0)
        Fail("open " + m_mount + "/ep2");

    m_control = std::thread([this] { AnswerControl(); });
    m_bulk = std::thread([this] { TakeBulk(); });
    Write(m_gadget + "/UDC", m_udc);
    m_plugged = true;
}

EmulatedFtdiBoard::~EmulatedFtdiBoard() {
    try {
        Unplug();
    } catch (const std::exception& error) {
        std::printf("   unplugging %s: %s\n", m_serial.c_str(), error.what());
    }
    m_stop = true;
    for (std::thread* thread : {&m_control, &m_bulk}) {
        ::pthread_kill(thread->native_handle(), SIGUSR1);
        thread->join();
    }
    ::close(m_bulkOut);
    ::close(m_ep0);
    ::umount(m_mount.c_str());
    ::rmdir(m_mount.c_str());
    ::unlink((m_gadget + "/configs/c.1/ffs." + m_name).c_str());
    for (const char* folder : {"/configs/c.1", "/strings/0x409"})
        ::rmdir((m_gadget + folder).c_str());
    ::rmdir((m_gadget + "/functions/ffs." + m_name).c_str());
    ::rmdir(m_gadget.c_str());
}

std::string EmulatedFtdiBoard::WaitForDevice(const std::string& driver) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (fs::directory_iterator it("/sys/bus/usb/devices", ec), end; !ec && it != end;
             it.increment(ec)) {
            std::ifstream in(it->path() / "serial");
            std::string serial;
            if (!std::getline(in, serial) || serial != m_serial)
                continue;
            const std::string name = it->path().filename().string();
            const fs::path bound = fs::read_symlink(it->path() / (name + ":1.0") / "driver", ec);
            if (driver.empty() || (!ec && bound.filename() == driver))
                return name;
        }
        ::usleep(20000);
    }
    return {};
}

void EmulatedFtdiBoard::Unplug() {
    if (!m_plugged.exchange(false))
        return;
    Write(m_gadget + "/UDC", "\n");
}

void EmulatedFtdiBoard::Plug() {
    if (m_plugged.exchange(true))
        return;
    m_mode = 0;
    m_mask = 0;
    m_pins = 0;
    Write(m_gadget + "/UDC", m_udc);
}

std::vector<std::string> EmulatedFtdiBoard::log() const {
    const std::lock_guard lock(m_logMutex);
    return m_log;
}

int EmulatedFtdiBoard::Count(const std::string& what) const {
    const std::lock_guard lock(m_logMutex);
    int count = 0;
    for (const std::string& entry : m_log)
        count += entry.starts_with(what);
    return count;
}

void EmulatedFtdiBoard::Record(std::string what) {
    const std::lock_guard lock(m_logMutex);
    m_log.push_back(std::move(what));
}

void EmulatedFtdiBoard::AnswerControl() {
    usb_functionfs_event events[4];
    while (!m_stop) {
        const ssize_t length = ::read(m_ep0, events, sizeof events);
        if (length < 0) {
            if (errno != EINTR)
                ::usleep(10000);
            continue;
        }
        for (ssize_t i = 0; i < length / static_cast<ssize_t>(sizeof events[0]); ++i) {
            if (events[i].type == FUNCTIONFS_SETUP && !Setup(&events[i].u.setup)) {
                // A request the chip does not know stalls: reading the data
                // of an IN request, or writing the status of an OUT one.
                if (events[i].u.setup.bRequestType & USB_DIR_IN)
                    (void)!::read(m_ep0, nullptr, 0);
                else
                    (void)!::write(m_ep0, nullptr, 0);
            }
        }
    }
}

bool EmulatedFtdiBoard::Setup(const void* request) {
    const auto& setup = *static_cast<const usb_ctrlrequest*>(request);
    const bool in = setup.bRequestType & USB_DIR_IN;
    if ((setup.bRequestType & USB_TYPE_MASK) != USB_TYPE_VENDOR)
        return false;
    // wIndex names the chip's port: 0 and 1 both mean the first.
    if ((setup.wIndex & 0xff) > 1)
        return false;
    auto ack = [this] { return ::read(m_ep0, nullptr, 0) == 0; };
    auto answer = [this, &setup](const std::uint8_t* data, std::size_t size) {
        const std::size_t length = size < setup.wLength ? size : setup.wLength;
        return ::write(m_ep0, data, length) == static_cast<ssize_t>(length);
    };
    switch (setup.bRequest) {
        case 0x00:  // reset
            if (in)
                return false;
            Record("reset " + Hex(setup.wValue, 4));
            return ack();
        case 0x0b:  // set bit mode: mode << 8 | direction mask
            if (in)
                return false;
            m_mode = static_cast<std::uint8_t>(setup.wValue >> 8);
            m_mask = static_cast<std::uint8_t>(setup.wValue & 0xff);
            Record("bitmode " + Hex(setup.wValue, 4) + " index " + Hex(setup.wIndex, 4));
            return ack();
        case 0x0c: {  // read pins
            if (!in)
                return false;
            // The chip drives the bytes the host has finished sending before
            // it answers.
            const std::uint8_t pins = this->pins();
            Record("pins");
            return answer(&pins, 1);
        }
        case 0x0a: {  // get latency timer
            if (!in)
                return false;
            const std::uint8_t latency = 16;
            Record("latency");
            return answer(&latency, 1);
        }
        case 0x05: {  // get modem status
            if (!in)
                return false;
            const std::uint8_t status[2] = {0x01, 0x60};
            Record("modem status");
            return answer(status, sizeof status);
        }
        case 0x90: {  // read EEPROM word: blank, no CBUS pin configured as GPIO
            if (!in)
                return false;
            const std::uint8_t word[2] = {0, 0};
            Record("eeprom");
            return answer(word, sizeof word);
        }
        case 0x01:  // modem control
        case 0x02:  // flow control
        case 0x03:  // baud rate
        case 0x04:  // data characteristics
        case 0x06:  // event character
        case 0x07:  // error character
        case 0x09:  // set latency timer
            if (in)
                return false;
            Record("serial setup " + Hex(setup.bRequest, 2));
            return ack();
        default:
            Record("unknown " + Hex(setup.bRequestType, 2) + " " + Hex(setup.bRequest, 2));
            return false;
    }
}

std::uint8_t EmulatedFtdiBoard::pins() const {
    for (int i = 0; i < 8000 && !BulkThreadWaits(); ++i)
        ::usleep(250);
    return m_pins.load();
}

bool EmulatedFtdiBoard::BulkThreadWaits() const {
    // The system call the bulk thread is blocked in, as /proc tells it
    // ("running" when it is not blocked): read (0) waits for the host's next
    // bytes, clock_nanosleep (230) for the board to be configured.
    const int thread = m_bulkThreadId.load();
    if (thread == 0)
        return true;
    char text[32] = {};
    const int fd =
        ::open(("/proc/self/task/" + std::to_string(thread) + "/syscall").c_str(), O_RDONLY);
    if (fd < 0)
        return true;
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return length > 0 && (std::strncmp(text, "0 ", 2) == 0 || std::strncmp(text, "230 ", 4) == 0);
}

void EmulatedFtdiBoard::TakeBulk() {
    m_bulkThreadId = static_cast<int>(::gettid());
    std::uint8_t bytes[512];
    while (!m_stop) {
        const ssize_t length = ::read(m_bulkOut, bytes, sizeof bytes);
        if (length < 0) {
            // Not plugged in or not configured yet, or unplugged: wait.
            if (errno != EINTR)
                ::usleep(10000);
            continue;
        }
        for (ssize_t i = 0; i < length; ++i) {
            // In asynchronous bit-bang mode each byte drives the output pins;
            // the input pins keep what the load gives them.
            if (m_mode.load() == 0x01) {
                const std::uint8_t mask = m_mask.load();
                m_pins = static_cast<std::uint8_t>((m_pins.load() & ~mask) | (bytes[i] & mask));
            }
            Record("bulk " + Hex(bytes[i], 2));
        }
    }
}

}  // namespace ostrel::testing
