// Fuzzes the MQTT configuration parser: any bytes either give a configuration
// whose every value is in its range, or end in error 380 naming a line of the
// text. No other error, exception, crash or hang.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/runtime_error.h"
#include "mqtt/mqtt_config.h"
#include "mqtt/mqtt_topics.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "mqtt config fuzz: %s\n", what);
        std::abort();
    }
}

bool TopicOk(const std::string& topic) {
    return !topic.empty() && topic.find_first_of("+#") == std::string::npos &&
           topic.front() != '/' && topic.back() != '/' && topic.front() != '$';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ostrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    mqtt::Config config;
    try {
        config = mqtt::ParseConfig(text, "mqtt.conf", "/conf");
    } catch (const RuntimeError& e) {
        Check(e.code() == ErrorCode::InvalidPropertyValue, "an error other than 380");
        const std::string prefix = "\"mqtt.conf\" line ";
        Check(e.detail().rfind(prefix, 0) == 0, "an error that names no line");
        const long line = std::strtol(e.detail().c_str() + prefix.size(), nullptr, 10);
        const auto lines = std::count(text.begin(), text.end(), '\n') + 1;
        Check(line >= 1 && line <= lines, "an error naming a line the text does not have");
        return 0;
    } catch (...) {
        Check(false, "an exception that is no RuntimeError");
    }
    Check(config.port >= 0 && config.port <= 65535, "a port out of range");
    Check(config.effectivePort() >= 1, "no port to connect to");
    Check(
        !config.pulseMs || (*config.pulseMs >= 1 && *config.pulseMs <= mqtt::kMaxPulseMilliseconds),
        "a pulse out of range");
    Check(config.baseTopic.empty() || TopicOk(config.baseTopic), "a bad base topic");
    Check(TopicOk(config.discoveryPrefix), "a bad discovery prefix");
    Check(!config.host.empty(), "no host");
    Check(config.passwordFile.empty() || !config.username.empty(), "a password without a user");
    return 0;
}
