#include "web/web_config.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>

#include "base/key_value_text.h"
#include "base/regular_file.h"
#include "base/runtime_error.h"
#include "base/text.h"

namespace ostrel::web {

namespace {

// A configuration file is small; a certificate chain or a key is too.
constexpr std::size_t kFileLimit = 64 * 1024;
constexpr std::size_t kPemLimit = 1024 * 1024;

std::string Resolved(std::string_view file, const std::string& directory) {
    if (file.front() == '/' || directory.empty())
        return std::string(file);
    return directory + "/" + std::string(file);
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower;
}

// Why `value` is no listen address, or "".
std::string StoreListen(Config& c, std::string_view value) {
    std::string_view host;
    std::string_view port;
    if (value.front() == '[') {
        const auto close = value.find(']');
        if (close == std::string_view::npos || close + 1 >= value.size() || value[close + 1] != ':')
            return "is no [IPv6 address]:port";
        host = value.substr(1, close - 1);
        port = value.substr(close + 2);
        in6_addr address{};
        if (host.empty() || ::inet_pton(AF_INET6, std::string(host).c_str(), &address) != 1)
            return "holds no IPv6 address in its brackets";
        c.ipv6 = true;
    } else {
        const auto colon = value.rfind(':');
        if (colon == std::string_view::npos)
            return "is no address:port (127.0.0.1:8470, [::1]:8470)";
        host = value.substr(0, colon);
        port = value.substr(colon + 1);
        in_addr address{};
        if (::inet_pton(AF_INET, std::string(host).c_str(), &address) != 1)
            return "holds no IPv4 address (an IPv6 one goes in brackets: [::1]:8470)";
        c.ipv6 = false;
    }
    int number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || number < 1 ||
        number > 65535)
        return "has no port from 1 to 65535";
    c.host = Lower(host);
    c.port = number;
    return {};
}

// Why `value` is no list of host names, or "".
std::string StoreHosts(Config& c, std::string_view value) {
    c.allowedHosts.clear();
    std::size_t pos = 0;
    while (pos < value.size()) {
        const auto end = std::min(value.find_first_of(", \t", pos), value.size());
        const std::string_view name = value.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty())
            continue;
        for (const char ch : name) {
            const bool fits = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                              (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == ':' ||
                              ch == '[' || ch == ']';
            if (!fits)
                return "holds " + QuotedExcerpt(name) + ", which is no host name";
        }
        c.allowedHosts.push_back(Lower(name));
    }
    if (c.allowedHosts.empty())
        return "names no host";
    return {};
}

struct Key {
    const char* name;
    // Stores `value` in `config`; returns why it cannot, or "".
    std::function<std::string(Config&, std::string_view, const std::string& directory)> store;
};

const std::array<Key, 5>& Keys() {
    static const std::array<Key, 5> keys{{
        {"listen",
         [](Config& c, std::string_view v, const std::string&) { return StoreListen(c, v); }},
        {"token_file",
         [](Config& c, std::string_view v, const std::string& directory) {
             c.tokenFile = Resolved(v, directory);
             return std::string();
         }},
        {"cert_file",
         [](Config& c, std::string_view v, const std::string& directory) {
             c.certFile = Resolved(v, directory);
             return std::string();
         }},
        {"key_file",
         [](Config& c, std::string_view v, const std::string& directory) {
             c.keyFile = Resolved(v, directory);
             return std::string();
         }},
        {"allowed_hosts",
         [](Config& c, std::string_view v, const std::string&) { return StoreHosts(c, v); }},
    }};
    return keys;
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool Config::wildcard() const noexcept {
    return host == "0.0.0.0" || host == "::";
}

bool Config::loopback() const noexcept {
    if (ipv6)
        return host == "::1";
    return host.rfind("127.", 0) == 0;
}

std::string Config::listenText() const {
    const std::string shown = ipv6 ? "[" + host + "]" : host;
    return shown + ":" + std::to_string(port);
}

Config ParseConfig(std::string_view text, const std::string& name, const std::string& directory,
                   const std::string& defaultTokenFile) {
    Config config;
    config.tokenFile = defaultTokenFile;
    int certLine = 0;
    int keyLine = 0;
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
        if (line.key == "cert_file")
            certLine = line.number;
        if (line.key == "key_file")
            keyLine = line.number;
    });
    if (certLine != 0 && keyLine == 0)
        RefuseLine(name, certLine, "cert_file needs a key_file (HTTPS takes both)");
    if (keyLine != 0 && certLine == 0)
        RefuseLine(name, keyLine, "key_file needs a cert_file (HTTPS takes both)");
    return config;
}

Config LoadConfig(const std::string& path, const std::string& configHome) {
    const std::string text = ReadRegularFile(path, kFileLimit);
    const std::string token =
        configHome.empty() ? std::string() : configHome + "/ostrel/" + kTokenFileName;
    Config config = ParseConfig(text, path, DirectoryOf(path), token);
    if (config.tokenFile.empty()) {
        throw RuntimeError(ErrorCode::PathNotFound,
                           Quoted(path) +
                               " names no token_file, and there is no configuration folder "
                               "for one ($XDG_CONFIG_HOME or $HOME): add a token_file line");
    }
    if (config.https()) {
        config.certificate = ReadRegularFile(config.certFile, kPemLimit);
        config.key = ReadRegularFile(config.keyFile, kPemLimit);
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

}  // namespace ostrel::web
