#include "tests/vm/emulated_relay_board.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace ostrel::vm {

namespace {

// The boards' report descriptor: a vendor collection with one feature
// report of eight bytes and no report number.
constexpr std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xff,  // Usage Page (vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xa1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xff, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x08,        //   Report Count (8)
    0x09, 0x00,        //   Usage (0)
    0xb2, 0x02, 0x01,  //   Feature (Data, Variable, Absolute, Buffered Bytes)
    0xc0,              // End Collection
};
static_assert(sizeof kReportDescriptor == 22);

std::atomic<int> g_boards{0};

void Send(int fd, const uhid_event& event) {
    if (::write(fd, &event, sizeof event) != static_cast<ssize_t>(sizeof event))
        throw std::runtime_error(std::string("write to /dev/uhid: ") + std::strerror(errno));
}

}  // namespace

EmulatedRelayBoard::EmulatedRelayBoard(std::string serial, int relayCount, std::uint16_t bus)
    : m_serial(std::move(serial)),
      m_relayCount(relayCount),
      m_phys("ostrel-vm/board" + std::to_string(g_boards++)) {
    m_fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (m_fd < 0)
        throw std::runtime_error(std::string("open /dev/uhid: ") + std::strerror(errno));
    uhid_event event{};
    event.type = UHID_CREATE2;
    uhid_create2_req& create = event.u.create2;
    const std::string name = "www.dcttech.com USBRelay" + std::to_string(relayCount);
    std::strncpy(reinterpret_cast<char*>(create.name), name.c_str(), sizeof create.name - 1);
    std::strncpy(reinterpret_cast<char*>(create.phys), m_phys.c_str(), sizeof create.phys - 1);
    create.rd_size = sizeof kReportDescriptor;
    create.bus = bus;
    create.vendor = 0x16c0;
    create.product = 0x05df;
    create.version = 0x0100;
    std::memcpy(create.rd_data, kReportDescriptor, sizeof kReportDescriptor);
    try {
        Send(m_fd, event);
    } catch (...) {
        ::close(m_fd);
        throw;
    }
    m_plugged = true;
    m_thread = std::thread([this] { Answer(); });
}

EmulatedRelayBoard::~EmulatedRelayBoard() {
    Unplug();
    m_stop = true;
    m_thread.join();
    ::close(m_fd);
}

std::string EmulatedRelayBoard::WaitForNode() {
    namespace fs = std::filesystem;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (fs::directory_iterator it("/sys/class/hidraw", ec), end; !ec && it != end;
             it.increment(ec)) {
            std::ifstream in(it->path() / "device" / "uevent");
            for (std::string line; std::getline(in, line);) {
                const std::string node = "/dev/" + it->path().filename().string();
                if (line == "HID_PHYS=" + m_phys && fs::exists(node))
                    return node;
            }
        }
        ::usleep(10000);
    }
    return {};
}

void EmulatedRelayBoard::Unplug() {
    if (!m_plugged.exchange(false))
        return;
    uhid_event event{};
    event.type = UHID_DESTROY;
    Send(m_fd, event);
}

void EmulatedRelayBoard::Carry(const std::uint8_t* report, std::size_t size) {
    if (size < 2)
        return;
    const std::uint8_t command = report[0];
    const int relay = report[1];
    const auto all = static_cast<std::uint8_t>((1u << m_relayCount) - 1u);
    const auto bit =
        static_cast<std::uint8_t>(relay >= 1 && relay <= m_relayCount ? 1u << (relay - 1) : 0u);
    std::uint8_t relays = m_relays.load();
    switch (command) {
        case 0xff:
            relays |= bit;
            break;
        case 0xfd:
            relays &= static_cast<std::uint8_t>(~bit);
            break;
        case 0xfe:
            relays = all;
            break;
        case 0xfc:
            relays = 0;
            break;
        default:
            return;
    }
    m_relays.store(relays);
}

void EmulatedRelayBoard::Answer() {
    while (!m_stop) {
        pollfd watch{m_fd, POLLIN, 0};
        if (::poll(&watch, 1, 20) <= 0)
            continue;
        uhid_event event{};
        if (::read(m_fd, &event, sizeof event) <= 0)
            continue;
        uhid_event reply{};
        if (event.type == UHID_GET_REPORT) {
            reply.type = UHID_GET_REPORT_REPLY;
            reply.u.get_report_reply.id = event.u.get_report.id;
            if (event.u.get_report.rtype != UHID_FEATURE_REPORT || event.u.get_report.rnum != 0) {
                reply.u.get_report_reply.err = EIO;
            } else {
                // As the USB HID driver hands it to hidraw: the report
                // number 0, then the board's eight bytes.
                std::uint8_t* data = reply.u.get_report_reply.data;
                std::memcpy(data + 1, m_serial.data(), std::min<std::size_t>(5, m_serial.size()));
                data[8] = m_relays.load();
                reply.u.get_report_reply.size = 9;
                ++m_gets;
            }
        } else if (event.type == UHID_SET_REPORT) {
            reply.type = UHID_SET_REPORT_REPLY;
            reply.u.set_report_reply.id = event.u.set_report.id;
            const uhid_set_report_req& request = event.u.set_report;
            if (request.rtype != UHID_FEATURE_REPORT || request.rnum != 0 || request.size < 1) {
                reply.u.set_report_reply.err = EIO;
            } else {
                // Without report numbers the USB driver sends what follows
                // the leading 0.
                Carry(request.data + 1, request.size - 1u);
                ++m_sets;
            }
        } else {
            continue;  // start, stop, open, close, output
        }
        // A reply racing the unplug finds the device gone; nobody waits for it.
        if (m_plugged && ::write(m_fd, &reply, sizeof reply) < 0)
            continue;
    }
}

}  // namespace ostrel::vm
