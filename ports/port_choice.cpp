#include "ports/port_choice.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "ports/numbered_name.h"
#include "settings/settings_record.h"

namespace ostrel {

namespace {

namespace fs = std::filesystem;

// base-addr holds the base and the high base ("888\t1912"); the first counts.
long ReadBaseAddress(const fs::path& file) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return -1;
    long base = -1;
    const auto [end, err] = std::from_chars(text.data() + first, text.data() + text.size(), base);
    return err == std::errc() ? base : -1;
}

}  // namespace

std::vector<ParportInfo> ListParports(const std::string& root) {
    std::vector<ParportInfo> ports;
    const std::string procDir = root + "/proc/sys/dev/parport";
    // "parportN"; not "default" and the like.
    for (const auto& [number, name] : NumberedEntries(procDir, "parport")) {
        std::string device = root + "/dev/parport" + std::to_string(number);
        std::error_code existsError;
        if (!fs::exists(device, existsError))
            continue;  // no ppdev node: not ours to drive
        ports.push_back(
            {number, ReadBaseAddress(procDir + "/" + name + "/base-addr"), std::move(device)});
    }
    return ports;
}

std::string ChooseParportDevice(std::int32_t address, const std::string& root) {
    return ChooseParportDevice(address, ListParports(root));
}

std::string ChooseParportDevice(std::int32_t address, const std::vector<ParportInfo>& ports) {
    for (const ParportInfo& port : ports) {
        if (port.baseAddress == address)
            return port.device;
    }
    if (address == kFirstPortAddress && !ports.empty())
        return ports[0].device;
    if (address == kSecondPortAddress && ports.size() >= 2)
        return ports[1].device;
    return {};
}

}  // namespace ostrel
