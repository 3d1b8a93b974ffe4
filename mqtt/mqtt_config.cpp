#include "mqtt/mqtt_config.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <functional>

#include "base/key_value_text.h"
#include "base/regular_file.h"
#include "base/runtime_error.h"
#include "base/text.h"
#include "mqtt/mqtt_topics.h"

namespace ostrel::mqtt {

namespace {

// A configuration or password file is small; anything larger is no such file.
constexpr std::size_t kFileLimit = 64 * 1024;

std::string Resolved(std::string_view file, const std::string& directory) {
    if (file.front() == '/' || directory.empty())
        return std::string(file);
    return directory + "/" + std::string(file);
}

// Why `value` is no number in first..last, or "".
std::string CheckNumber(std::string_view value, int first, int last, int& number) {
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end != value.data() + value.size() || number < first ||
        number > last)
        return "is no whole number from " + std::to_string(first) + " to " + std::to_string(last);
    return {};
}

// A topic prefix leaves room for the longest topic under it within MQTT's
// 65535 bytes, and for the broker's own limits, which are lower.
constexpr std::size_t kMaxTopicPrefix = 1024;

// Why `value` cannot be sent as MQTT text (a topic, a client id, a user
// name), or "": the protocol takes UTF-8 only, and a control character would
// be refused by the library or the broker, or garble a log.
std::string CheckText(std::string_view value) {
    if (!IsValidUtf8(value))
        return "is no UTF-8 text";
    if (HasControlCharacter(value))
        return "may not hold control characters";
    return {};
}

// Why `value` cannot be a topic prefix, or "".
std::string CheckTopic(std::string_view value) {
    if (std::string why = CheckText(value); !why.empty())
        return why;
    if (value.size() > kMaxTopicPrefix)
        return "is longer than " + std::to_string(kMaxTopicPrefix) + " bytes";
    if (value.find_first_of("+#") != std::string_view::npos)
        return "may not hold the wildcards + or #";
    if (value.front() == '/' || value.back() == '/')
        return "may not start or end with /";
    if (value.front() == '$')
        return "may not start with $ (the broker's own topics)";
    return {};
}

std::string CheckWord(std::string_view value) {
    if (!IsValidUtf8(value))
        return "is no UTF-8 text";
    for (const char c : value) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return "may not hold blanks or control characters";
    }
    return {};
}

struct Key {
    const char* name;
    // Stores `value` in `config`; returns why it cannot, or "".
    std::function<std::string(Config&, std::string_view, const std::string& directory)> store;
};

const std::array<Key, 10>& Keys() {
    static const std::array<Key, 10> keys{{
        {"host",
         [](Config& c, std::string_view v, const std::string&) {
             c.host = v;
             return CheckWord(v);
         }},
        {"port", [](Config& c, std::string_view v,
                    const std::string&) { return CheckNumber(v, 1, 65535, c.port); }},
        {"client_id",
         [](Config& c, std::string_view v, const std::string&) {
             c.clientId = v;
             return CheckWord(v);
         }},
        {"username",
         [](Config& c, std::string_view v, const std::string&) {
             c.username = v;
             return CheckText(v);
         }},
        {"password_file",
         [](Config& c, std::string_view v, const std::string& directory) {
             c.passwordFile = Resolved(v, directory);
             return std::string();
         }},
        {"ca_file",
         [](Config& c, std::string_view v, const std::string& directory) {
             c.caFile = Resolved(v, directory);
             return std::string();
         }},
        {"base_topic",
         [](Config& c, std::string_view v, const std::string&) {
             c.baseTopic = v;
             return CheckTopic(v);
         }},
        {"discovery",
         [](Config& c, std::string_view v, const std::string&) {
             if (v != "on" && v != "off")
                 return std::string("is neither on nor off");
             c.discovery = v == "on";
             return std::string();
         }},
        {"discovery_prefix",
         [](Config& c, std::string_view v, const std::string&) {
             c.discoveryPrefix = v;
             return CheckTopic(v);
         }},
        {"pulse_ms",
         [](Config& c, std::string_view v, const std::string&) {
             int ms = 0;
             std::string why = CheckNumber(v, 1, kMaxPulseMilliseconds, ms);
             c.pulseMs = ms;
             return why;
         }},
    }};
    return keys;
}

// Refuses a file that its group or others may read: it holds or leads to a
// password.
void CheckPrivate(const std::string& path, const char* what) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            throw RuntimeError(ErrorCode::FileNotFound,
                               "cannot find the " + std::string(what) + " " + Quoted(path));
        throw SystemError(errno, "cannot read the " + std::string(what) + " " + Quoted(path));
    }
    if (S_ISDIR(info.st_mode)) {
        throw RuntimeError(
            ErrorCode::PathFileAccessError,
            "the " + std::string(what) + " " + Quoted(path) + " is a folder; name the file in it");
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        throw RuntimeError(ErrorCode::PathFileAccessError,
                           "the " + std::string(what) + " " + Quoted(path) +
                               " may be used by others (mode " + mode +
                               "); make it private with: chmod 600 " + path);
    }
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Config ParseConfig(std::string_view text, const std::string& name, const std::string& directory) {
    Config config;
    int passwordLine = 0;
    ReadKeyValueLines(text, name, [&](const KeyValueLine& line) {
        const Key* known = nullptr;
        for (const Key& k : Keys()) {
            if (line.key == k.name)
                known = &k;
        }
        if (known == nullptr)
            RefuseLine(name, line.number, "unknown key " + QuotedExcerpt(line.key));
        if (line.value.empty())
            RefuseLine(name, line.number, std::string(known->name) + " has no value");
        const std::string why = known->store(config, line.value, directory);
        if (!why.empty())
            RefuseLine(name, line.number,
                       std::string(known->name) + " " + QuotedEscaped(line.value) + " " + why);
        if (line.key == "password_file")
            passwordLine = line.number;
    });
    if (passwordLine != 0 && config.username.empty())
        RefuseLine(name, passwordLine, "password_file needs a username");
    return config;
}

Config LoadConfig(const std::string& path) {
    CheckPrivate(path, "MQTT configuration");
    const std::string text = ReadRegularFile(path, kFileLimit);
    Config config = ParseConfig(text, path, DirectoryOf(path));
    if (!config.passwordFile.empty()) {
        CheckPrivate(config.passwordFile, "MQTT password file");
        const std::string bytes = ReadRegularFile(config.passwordFile, kFileLimit);
        const auto end = bytes.find_first_of("\r\n");
        config.password = bytes.substr(0, end);
    }
    if (config.tls()) {
        // Read once here, so that a CA file that is not there is said at once
        // and not at every connection attempt.
        ReadRegularFile(config.caFile, 1024 * 1024);
    }
    return config;
}

std::string LocateConfig(const std::string& given, const std::string& configHome) {
    if (!given.empty())
        return given;
    if (configHome.empty())
        return {};
    const std::string path = configHome + "/ostrel/" + kConfigFileName;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return {};
    return path;
}

}  // namespace ostrel::mqtt
