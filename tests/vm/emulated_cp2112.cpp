#include "tests/vm/emulated_cp2112.h"

#include <linux/input.h>
#include <linux/uhid.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

namespace ostrel::testing {

namespace {

namespace fs = std::filesystem;

// The reports the chip declares, by number and length (without the number).
constexpr std::uint8_t kGpioConfig = 0x02;   // 4 bytes
constexpr std::uint8_t kGpioGet = 0x03;      // 1 byte
constexpr std::uint8_t kGpioSet = 0x04;      // 2 bytes
constexpr std::uint8_t kVersion = 0x05;      // 2 bytes
constexpr std::uint8_t kSmbusConfig = 0x06;  // 13 bytes
constexpr std::uint8_t kLockByte = 0x20;     // 1 byte

// A vendor collection with the chip's feature reports (GPIO, version, SMBus
// configuration, lock byte) and its SMBus data reports (10-17, 63 bytes).
constexpr std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xff,                                // Usage Page (vendor 0xFF00)
    0x09, 0x01,                                      // Usage (1)
    0xa1, 0x01,                                      // Collection (Application)
    0x15, 0x00,                                      //   Logical Minimum (0)
    0x26, 0xff, 0x00,                                //   Logical Maximum (255)
    0x75, 0x08,                                      //   Report Size (8)
    0x85, 0x02, 0x95, 0x04, 0x09, 0x01, 0xb1, 0x02,  // Report 02, 4 bytes, Feature
    0x85, 0x03, 0x95, 0x01, 0x09, 0x01, 0xb1, 0x02,  // Report 03, 1 byte, Feature
    0x85, 0x04, 0x95, 0x02, 0x09, 0x01, 0xb1, 0x02,  // Report 04, 2 bytes, Feature
    0x85, 0x05, 0x95, 0x02, 0x09, 0x01, 0xb1, 0x02,  // Report 05, 2 bytes, Feature
    0x85, 0x06, 0x95, 0x0d, 0x09, 0x01, 0xb1, 0x02,  // Report 06, 13 bytes, Feature
    0x85, 0x10, 0x95, 0x3f, 0x09, 0x01, 0x91, 0x02,  // Report 10, 63 bytes, Output
    0x85, 0x11, 0x95, 0x3f, 0x09, 0x01, 0x91, 0x02,  // Report 11, Output
    0x85, 0x12, 0x95, 0x3f, 0x09, 0x01, 0x91, 0x02,  // Report 12, Output
    0x85, 0x13, 0x95, 0x3f, 0x09, 0x01, 0x81, 0x02,  // Report 13, Input
    0x85, 0x14, 0x95, 0x3f, 0x09, 0x01, 0x91, 0x02,  // Report 14, Output
    0x85, 0x15, 0x95, 0x3f, 0x09, 0x01, 0x91, 0x02,  // Report 15, Output
    0x85, 0x16, 0x95, 0x3f, 0x09, 0x01, 0x81, 0x02,  // Report 16, Input
    0x85, 0x17, 0x95, 0x3f, 0x09, 0x01, 0x91, 0x02,  // Report 17, Output
    0x85, 0x20, 0x95, 0x01, 0x09, 0x01, 0xb1, 0x02,  // Report 20, 1 byte, Feature
    0xc0,                                            // End Collection
};

}  // namespace

EmulatedCp2112::EmulatedCp2112() {
    Create({"Silicon Labs CP2112 HID USB-to-SMBus Bridge",
            BUS_USB,
            0x10c4,
            0xea90,
            {std::begin(kReportDescriptor), std::end(kReportDescriptor)}});
}

EmulatedCp2112::~EmulatedCp2112() {
    Stop();
}

std::string EmulatedCp2112::WaitForGpioChip() const {
    const std::string device = WaitForSysfsDevice();
    if (device.empty())
        return {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (fs::directory_iterator it(device, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const std::string node = "/dev/" + name;
            if (name.starts_with("gpiochip") && fs::exists(node, ec))
                return node;
        }
        ::usleep(10000);
    }
    return {};
}

int EmulatedCp2112::GetReport(std::uint8_t number, std::uint8_t type, std::uint8_t* data,
                              std::size_t capacity) {
    if (type != UHID_FEATURE_REPORT || capacity < sizeof m_smbus)
        return -1;
    data[0] = number;
    switch (number) {
        case kGpioConfig:
            data[1] = m_outputs.load();
            data[2] = m_pushPull.load();
            data[3] = 0;  // no special functions
            data[4] = 0;  // clock divider
            return 5;
        case kGpioGet: {
            // Output pins read their latch, input pins the level outside.
            const std::uint8_t outputs = m_outputs.load();
            data[1] = static_cast<std::uint8_t>((m_latch.load() & outputs) |
                                                (m_inputs.load() & ~outputs));
            ++m_gets;
            return 2;
        }
        case kVersion:
            data[1] = 0x0c;  // part number
            data[2] = 0x02;  // device version
            return 3;
        case kSmbusConfig: {
            const std::lock_guard<std::mutex> lock(m_smbusLock);
            std::memcpy(data, m_smbus, sizeof m_smbus);
            return sizeof m_smbus;
        }
        case kLockByte:
            data[1] = 0xff;  // nothing locked
            return 2;
        default:
            return -1;
    }
}

int EmulatedCp2112::SetReport(std::uint8_t number, std::uint8_t type, const std::uint8_t* data,
                              std::size_t size) {
    if (type != UHID_FEATURE_REPORT || size < 1 || data[0] != number)
        return -1;
    switch (number) {
        case kGpioConfig:
            if (size < 5)
                return -1;
            m_outputs.store(data[1]);
            m_pushPull.store(data[2]);
            return 0;
        case kGpioSet: {
            if (size < 3)
                return -1;
            const std::uint8_t mask = data[2];
            m_latch.store(static_cast<std::uint8_t>((m_latch.load() & ~mask) | (data[1] & mask)));
            ++m_sets;
            return 0;
        }
        case kSmbusConfig: {
            if (size < sizeof m_smbus)
                return -1;
            const std::lock_guard<std::mutex> lock(m_smbusLock);
            std::memcpy(m_smbus, data, sizeof m_smbus);
            return 0;
        }
        default:
            return -1;
    }
}

}  // namespace ostrel::testing
