#pragma once
// The web page's configuration, in a file of its own (never in the settings
// file), written as mqtt.conf is: one "key = value" a line; a line whose
// first non-blank character is '#' is a comment; blank lines are ignored.
// Keys:
//   listen         the address and port to serve on (default 127.0.0.1:8470);
//                  an IPv6 address in brackets ([::1]:8470); 0.0.0.0 or [::]
//                  serve every address of the machine
//   token_file     the pairing token (default <config home>/ostrel/web.token,
//                  made at the first start when missing)
//   cert_file      HTTPS: the certificate (PEM), with key_file
//   key_file       HTTPS: its private key (PEM), with cert_file
//   allowed_hosts  host names the page may be reached by besides its own
//                  (comma- or blank-separated)
// A relative token_file, cert_file or key_file is found beside the
// configuration file.

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::web {

inline constexpr int kDefaultPort = 8470;
// The configuration file's name in the user's configuration folder.
inline constexpr const char* kConfigFileName = "web.conf";
// The token file's name there, when the configuration names none.
inline constexpr const char* kTokenFileName = "web.token";

struct Config {
    std::string host = "127.0.0.1";  // an address literal, without brackets
    int port = kDefaultPort;
    bool ipv6 = false;                      // `host` is an IPv6 address
    std::string tokenFile;                  // resolved; empty: none known (no configuration folder)
    std::string certFile;                   // resolved; empty: plain HTTP
    std::string keyFile;                    // resolved
    std::string certificate;                // cert_file's PEM text, read by LoadConfig()
    std::string key;                        // key_file's PEM text, read by LoadConfig()
    std::vector<std::string> allowedHosts;  // lower case, as written otherwise

    bool https() const noexcept { return !certFile.empty(); }
    // 0.0.0.0 or ::, every address of the machine.
    bool wildcard() const noexcept;
    // An address of the loopback range (127.0.0.0/8, ::1).
    bool loopback() const noexcept;
    // "127.0.0.1:8470", "[::1]:8470": the listen address as written in a URL.
    std::string listenText() const;
    // "http" or "https".
    std::string_view scheme() const noexcept { return https() ? "https" : "http"; }
    bool operator==(const Config&) const = default;
};

// Parses the text of a configuration file. `name` is how errors name the
// file; `directory` is where relative files are found ("" leaves them as
// written); `defaultTokenFile` is the token file when none is named. Throws
// RuntimeError 380 "Invalid property value" naming the file and the line for
// an unknown or repeated key, a line without "=", an empty or bad value (a
// listen address that is no address literal with a port in 1..65535, a host
// name with characters no host name has), and for cert_file without key_file
// or the other way round.
Config ParseConfig(std::string_view text, const std::string& name, const std::string& directory,
                   const std::string& defaultTokenFile);

// Reads the file `path` and parses it (the token file defaults to
// "<configHome>/ostrel/web.token"), then reads the certificate and key it
// names. Throws RuntimeError 53 for a missing file, 75 for anything but a
// regular file, and the parser's errors. (Only the token file must be
// private: web/web_token.h.)
Config LoadConfig(const std::string& path, const std::string& configHome);

// Where the configuration is: `given` (--web FILE) when not empty; else
// "<configHome>/ostrel/web.conf" when that exists; else "" (no page).
std::string LocateConfig(const std::string& given, const std::string& configHome);

}  // namespace ostrel::web
