#include "engine/port_choice.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "settings/settings_record.h"

namespace ostrel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPortPrefix = "parport";

// N of a "parportN" directory name, or -1 ("default" and the like).
int PortNumber(std::string_view name) {
    if (!name.starts_with(kPortPrefix) || name.size() == kPortPrefix.size())
        return -1;
    const std::string_view digits = name.substr(kPortPrefix.size());
    int number = -1;
    const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (err != std::errc() || end != digits.data() + digits.size())
        return -1;
    return number;
}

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
    std::error_code ec;
    const fs::path procDir = fs::path(root + "/proc/sys/dev/parport");
    for (fs::directory_iterator it(procDir, ec), end; !ec && it != end; it.increment(ec)) {
        const int number = PortNumber(it->path().filename().string());
        if (number < 0)
            continue;
        std::string device = root + "/dev/parport" + std::to_string(number);
        std::error_code existsError;
        if (!fs::exists(device, existsError))
            continue;  // no ppdev node: not ours to drive
        ports.push_back({number, ReadBaseAddress(it->path() / "base-addr"), std::move(device)});
    }
    std::sort(ports.begin(), ports.end(),
              [](const ParportInfo& a, const ParportInfo& b) { return a.number < b.number; });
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
