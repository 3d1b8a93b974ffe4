#pragma once
// The MQTT bridge's configuration, in a file of its own (never in the
// settings file): one "key = value" a line; a line whose first non-blank
// character is '#' is a comment; blank lines are ignored; a UTF-8 byte-order
// mark at the start is read past. Keys:
//   host             the broker (default localhost)
//   port             1..65535 (default 1883, or 8883 with TLS)
//   client_id        the MQTT client id (default ostrel-<host name>-<instance>)
//   username         sent with the password from password_file
//   password_file    a file whose first line is the password
//   ca_file          TLS on: the broker's certificate must be signed by this CA
//                    and name the host; there is no way to switch that off
//   base_topic       every topic's prefix (default ostrel/<instance>)
//   discovery        on/off (default on): Home Assistant discovery
//   discovery_prefix Home Assistant's discovery prefix (default homeassistant)
//   pulse_ms         how long PULSE without a time (a discovered button's
//                    press) holds a line that has no pulse time of its own
//                    (default 500)
// A relative password_file or ca_file is found beside the configuration file.

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::mqtt {

inline constexpr int kDefaultPort = 1883;
inline constexpr int kDefaultTlsPort = 8883;
// The configuration file's name in the user's configuration folder.
inline constexpr const char* kConfigFileName = "mqtt.conf";

struct Config {
    std::string host = "localhost";
    int port = 0;  // 0: kDefaultPort, or kDefaultTlsPort with TLS
    std::string clientId;
    std::string username;
    std::string passwordFile;  // resolved against the configuration's folder
    std::string password;      // read from passwordFile by LoadConfig()
    std::string caFile;        // resolved against the configuration's folder
    std::string baseTopic;     // empty: "ostrel/<instance>"
    bool discovery = true;
    std::string discoveryPrefix = "homeassistant";
    std::optional<int> pulseMs;  // none: not given (the program's 500 ms)
    // The user's state folder ($XDG_STATE_HOME), where the bridge keeps what
    // it remembers (machine_state.h); not from the file. "": nothing is kept.
    std::string stateHome;

    bool tls() const noexcept { return !caFile.empty(); }
    int effectivePort() const noexcept {
        return port != 0 ? port : (tls() ? kDefaultTlsPort : kDefaultPort);
    }
    bool operator==(const Config&) const = default;
};

// Parses the text of a configuration file. `name` is how errors name the file;
// `directory` is where relative files are found ("" leaves them as written).
// Throws RuntimeError 380 "Invalid property value" naming the file and the
// line for an unknown or repeated key, a line without "=", an empty or bad
// value (a port outside 1..65535, a topic with a wildcard, a topic, client id
// or user name that is no UTF-8 or holds a control character, ...), the value
// shown escaped (base/text.h).
Config ParseConfig(std::string_view text, const std::string& name, const std::string& directory);

// Reads the file `path`, parses it and reads the password file it names.
// Throws RuntimeError: 53 for a missing file, 75 for a configuration or
// password file that its group or others may read (naming its mode and the
// chmod that mends it), or for a folder or anything but a regular file, and the
// parser's errors; a ca_file that cannot be read is refused the same way.
Config LoadConfig(const std::string& path);

// Where the configuration is: `given` (--mqtt FILE) when not empty; else
// "<configHome>/ostrel/mqtt.conf" when that exists; else "" (no bridge).
// `configHome` is the user's configuration folder ($XDG_CONFIG_HOME when it
// is absolute, else ~/.config; "" when unknown).
std::string LocateConfig(const std::string& given, const std::string& configHome);

}  // namespace ostrel::mqtt
