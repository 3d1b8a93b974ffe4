#include "tests/vm/uhid_device.h"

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

namespace ostrel::testing {

namespace {

namespace fs = std::filesystem;

std::atomic<int> g_devices{0};

void Send(int fd, const uhid_event& event) {
    if (::write(fd, &event, sizeof event) != static_cast<ssize_t>(sizeof event))
        throw std::runtime_error(std::string("write to /dev/uhid: ") + std::strerror(errno));
}

// The first HID device in sysfs whose uevent says HID_PHYS=`phys`, waited for.
std::string HidDeviceWithPhys(const std::string& phys) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (fs::directory_iterator it("/sys/bus/hid/devices", ec), end; !ec && it != end;
             it.increment(ec)) {
            std::ifstream in(it->path() / "uevent");
            for (std::string line; std::getline(in, line);) {
                if (line == "HID_PHYS=" + phys)
                    return fs::canonical(it->path(), ec).string();
            }
        }
        ::usleep(10000);
    }
    return {};
}

}  // namespace

UhidDevice::UhidDevice() : m_phys("ostrel-vm/device" + std::to_string(g_devices++)) {
    m_fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (m_fd < 0)
        throw std::runtime_error(std::string("open /dev/uhid: ") + std::strerror(errno));
}

UhidDevice::~UhidDevice() {
    Stop();
    ::close(m_fd);
}

void UhidDevice::Create(const Identity& identity) {
    uhid_event event{};
    event.type = UHID_CREATE2;
    uhid_create2_req& create = event.u.create2;
    std::strncpy(reinterpret_cast<char*>(create.name), identity.name.c_str(),
                 sizeof create.name - 1);
    std::strncpy(reinterpret_cast<char*>(create.phys), m_phys.c_str(), sizeof create.phys - 1);
    if (identity.reportDescriptor.size() > sizeof create.rd_data)
        throw std::runtime_error("report descriptor too long for uhid");
    create.rd_size = static_cast<std::uint16_t>(identity.reportDescriptor.size());
    create.bus = identity.bus;
    create.vendor = identity.vendor;
    create.product = identity.product;
    create.version = 0x0100;
    std::memcpy(create.rd_data, identity.reportDescriptor.data(), identity.reportDescriptor.size());
    m_thread = std::thread([this] { Answer(); });
    m_plugged = true;
    try {
        Send(m_fd, event);
    } catch (...) {
        m_plugged = false;
        Stop();
        throw;
    }
}

void UhidDevice::Stop() {
    Unplug();
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::string UhidDevice::WaitForHidrawNode() const {
    const std::string device = HidDeviceWithPhys(m_phys);
    if (device.empty())
        return {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (fs::directory_iterator it(fs::path(device) / "hidraw", ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string node = "/dev/" + it->path().filename().string();
            if (fs::exists(node, ec))
                return node;
        }
        ::usleep(10000);
    }
    return {};
}

std::string UhidDevice::WaitForSysfsDevice() const {
    return HidDeviceWithPhys(m_phys);
}

void UhidDevice::Unplug() {
    if (!m_plugged.exchange(false))
        return;
    uhid_event event{};
    event.type = UHID_DESTROY;
    Send(m_fd, event);
}

void UhidDevice::Answer() {
    while (!m_stop) {
        pollfd watch{m_fd, POLLIN, 0};
        if (::poll(&watch, 1, 20) <= 0)
            continue;
        uhid_event event{};
        if (::read(m_fd, &event, sizeof event) <= 0)
            continue;
        uhid_event reply{};
        if (event.type == UHID_GET_REPORT) {
            const uhid_get_report_req& request = event.u.get_report;
            uhid_get_report_reply_req& answer = reply.u.get_report_reply;
            reply.type = UHID_GET_REPORT_REPLY;
            answer.id = request.id;
            const int size =
                GetReport(request.rnum, request.rtype, answer.data, sizeof answer.data);
            if (size < 0) {
                answer.err = EIO;
            } else {
                answer.size = static_cast<std::uint16_t>(size);
            }
        } else if (event.type == UHID_SET_REPORT) {
            const uhid_set_report_req& request = event.u.set_report;
            reply.type = UHID_SET_REPORT_REPLY;
            reply.u.set_report_reply.id = request.id;
            if (SetReport(request.rnum, request.rtype, request.data, request.size) < 0)
                reply.u.set_report_reply.err = EIO;
        } else {
            continue;  // start, stop, open, close, output
        }
        // A reply racing the unplug finds the device gone; nobody waits for it.
        if (m_plugged && ::write(m_fd, &reply, sizeof reply) < 0)
            continue;
    }
}

}  // namespace ostrel::testing
