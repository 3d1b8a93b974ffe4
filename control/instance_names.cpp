#include "control/instance_names.h"

#include <algorithm>

#include "ports/port_request.h"

namespace ostrel::control {

namespace {

// A bus name is at most 255 characters; the prefix and its dot take 18.
constexpr std::size_t kMaxInstanceLength = 255 - sizeof(kServicePrefix);

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_';
}

std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The id of the port a request names by itself ("gpio:/dev/gpiochip0:17,18"
// -> "gpiochip0"; ports/port_request.h), or empty for any other text.
std::string IdOfRequest(std::string_view text) {
    const ParsedPortRequest parsed = ParsePortRequest(text);
    if (!parsed.request || parsed.request->kind == PortRequest::Kind::Simulated)
        return {};
    return PortId(*parsed.request);
}

}  // namespace

std::string InstancePart(std::string_view port) {
    std::string_view text = Trimmed(port);
    const std::string id = IdOfRequest(text);
    if (!id.empty())
        text = id;
    else if (text.substr(0, 5) == "/dev/")
        text.remove_prefix(5);
    std::string part;
    part.reserve(text.size() + 1);
    for (const char c : text) {
        if (IsNameChar(c))
            part += c;
        else if (part.empty() || part.back() != '_')
            part += '_';
    }
    if (part.empty() || IsDigit(part.front()))
        part.insert(part.begin(), '_');
    part.resize(std::min(part.size(), kMaxInstanceLength));
    return part;
}

std::string BusNameFor(std::string_view portId) {
    return std::string(kServicePrefix) + '.' + InstancePart(portId);
}

std::string InstanceOf(std::string_view busName) {
    const std::string_view prefix = kServicePrefix;
    if (busName.size() <= prefix.size() + 1 || busName.substr(0, prefix.size()) != prefix ||
        busName[prefix.size()] != '.')
        return {};
    const std::string_view instance = busName.substr(prefix.size() + 1);
    return instance.find('.') == std::string_view::npos ? std::string(instance) : std::string();
}

bool InstanceMatches(std::string_view instance, std::string_view request) {
    if (Trimmed(request) == "simulated")
        return IsSimulatedPortId(instance);
    return instance == InstancePart(request);
}

}  // namespace ostrel::control
