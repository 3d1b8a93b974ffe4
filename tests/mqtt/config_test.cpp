// The MQTT configuration file: what each line gives as a table, the lines
// that are refused naming their line, the files that others may read, and
// where the file is looked for.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "base/runtime_error.h"
#include "mqtt/mqtt_config.h"
#include "tests/support/error_from.h"
#include "tests/support/row_name.h"
#include "tests/support/temp_dir.h"

namespace ostrel::testing {
namespace {

using mqtt::Config;
using testing::ErrorFrom;
using ::testing::HasSubstr;
using testing::TempDir;
using testing::WriteBytes;

Config With(void (*change)(Config&)) {
    Config config;
    change(config);
    return config;
}

struct GoodCase {
    const char* what;
    const char* text;
    Config expected;
};

void PrintTo(const GoodCase& row, std::ostream* os) {
    *os << row.what;
}

const GoodCase kGoodCases[] = {
    {"empty file gives the defaults", "", Config{}},
    {"comments and blank lines are skipped", "# a comment\n\n   # indented\n\t\n", Config{}},
    {"every key", R"(host = broker.lan
port = 1884
client_id = box-1
username = ha
password_file = secret
ca_file = /etc/ssl/ca.pem
base_topic = house/relays
discovery = off
discovery_prefix = ha
pulse_ms = 250
)",
     With([](Config& c) {
         c.host = "broker.lan";
         c.port = 1884;
         c.clientId = "box-1";
         c.username = "ha";
         c.passwordFile = "/conf/secret";
         c.caFile = "/etc/ssl/ca.pem";
         c.baseTopic = "house/relays";
         c.discovery = false;
         c.discoveryPrefix = "ha";
         c.pulseMs = 250;
     })},
    {"blanks around key and value, CR LF line ends", "  host=10.0.0.2 \r\nport\t=\t1883\r\n",
     With([](Config& c) {
         c.host = "10.0.0.2";
         c.port = 1883;
     })},
    {"a relative CA file is found beside the file", "ca_file = certs/ca.pem",
     With([](Config& c) { c.caFile = "/conf/certs/ca.pem"; })},
    {"no final line end", "pulse_ms = 3600000", With([](Config& c) { c.pulseMs = 3600000; })},
    {"a value may hold =", "username = a=b", With([](Config& c) { c.username = "a=b"; })},
    {"a byte-order mark before the first key", "\xEF\xBB\xBFhost = broker.lan\n",
     With([](Config& c) { c.host = "broker.lan"; })},
    {"UTF-8 in the base topic and the user name",
     "base_topic = K\xC3\xBChl\nusername = J\xC3\xBCrg", With([](Config& c) {
         c.baseTopic = "K\xC3\xBChl";
         c.username = "J\xC3\xBCrg";
     })},
};

class GoodConfig : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodConfig, Parses) {
    EXPECT_EQ(mqtt::ParseConfig(GetParam().text, "mqtt.conf", "/conf"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, GoodConfig, ::testing::ValuesIn(kGoodCases), testing::ByRowName());

struct BadCase {
    const char* what;
    const char* text;
    const char* detail;  // the whole detail of error 380
};

void PrintTo(const BadCase& row, std::ostream* os) {
    *os << row.what;
}

const BadCase kBadCases[] = {
    {"unknown key", "host = a\nhots = b\n", "\"mqtt.conf\" line 2: unknown key \"hots\""},
    {"no equals sign", "# ok\nhost localhost",
     "\"mqtt.conf\" line 2: expected \"key = value\", found \"host localhost\""},
    {"a key twice", "port = 1\nport = 2", "\"mqtt.conf\" line 2: port is given a second time"},
    {"empty value", "username =  ", "\"mqtt.conf\" line 1: username has no value"},
    {"port zero", "port = 0",
     "\"mqtt.conf\" line 1: port \"0\" is no whole number from 1 to 65535"},
    {"port too large", "port = 65536",
     "\"mqtt.conf\" line 1: port \"65536\" is no whole number from 1 to 65535"},
    {"port with text", "port = 1883x",
     "\"mqtt.conf\" line 1: port \"1883x\" is no whole number from 1 to 65535"},
    {"negative pulse", "pulse_ms = -5",
     "\"mqtt.conf\" line 1: pulse_ms \"-5\" is no whole number from 1 to 3600000"},
    {"pulse over an hour", "pulse_ms = 3600001",
     "\"mqtt.conf\" line 1: pulse_ms \"3600001\" is no whole number from 1 to 3600000"},
    {"discovery neither on nor off", "discovery = yes",
     "\"mqtt.conf\" line 1: discovery \"yes\" is neither on nor off"},
    {"wildcard in the base topic", "base_topic = a/+/b",
     "\"mqtt.conf\" line 1: base_topic \"a/+/b\" may not hold the wildcards + or #"},
    {"hash in the prefix", "discovery_prefix = ha#",
     "\"mqtt.conf\" line 1: discovery_prefix \"ha#\" may not hold the wildcards + or #"},
    {"base topic ending in a slash", "base_topic = a/",
     "\"mqtt.conf\" line 1: base_topic \"a/\" may not start or end with /"},
    {"base topic in the broker's own tree", "base_topic = $SYS/x",
     "\"mqtt.conf\" line 1: base_topic \"$SYS/x\" may not start with $ (the broker's own topics)"},
    {"blank inside the host", "host = my broker",
     "\"mqtt.conf\" line 1: host \"my broker\" may not hold blanks or control characters"},
    {"a tab inside the base topic", "base_topic = a\tb",
     "\"mqtt.conf\" line 1: base_topic \"a\\tb\" may not hold control characters"},
    {"a CR inside the base topic", "base_topic = a\rb",
     "\"mqtt.conf\" line 1: base_topic \"a\\rb\" may not hold control characters"},
    {"an escape inside the base topic", "base_topic = a\x1b[2Jb",
     "\"mqtt.conf\" line 1: base_topic \"a\\x1b[2Jb\" may not hold control characters"},
    {"a base topic that is no UTF-8", "base_topic = caf\xE9",
     "\"mqtt.conf\" line 1: base_topic \"caf\\xe9\" is no UTF-8 text"},
    {"a discovery prefix that is no UTF-8", "discovery_prefix = \xC0\xAF",
     "\"mqtt.conf\" line 1: discovery_prefix \"\\xc0\\xaf\" is no UTF-8 text"},
    {"a client id that is no UTF-8", "client_id = box\xFF",
     "\"mqtt.conf\" line 1: client_id \"box\\xff\" is no UTF-8 text"},
    {"a user name that is no UTF-8", "username = j\xFCrg",
     "\"mqtt.conf\" line 1: username \"j\\xfcrg\" is no UTF-8 text"},
    {"a user name with an escape", "username = a\x1b",
     "\"mqtt.conf\" line 1: username \"a\\x1b\" may not hold control characters"},
    {"a byte-order mark past the start", "host = a\n\xEF\xBB\xBFport = 1",
     "\"mqtt.conf\" line 2: unknown key \"\xEF\xBB\xBFport\""},
    {"password without a user", "\n\npassword_file = p",
     "\"mqtt.conf\" line 3: password_file needs a username"},
    {"a password itself is no key", "password = hunter2",
     "\"mqtt.conf\" line 1: unknown key \"password\""},
};

class BadConfig : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadConfig, IsRefusedNamingTheLine) {
    const auto error = ErrorFrom([] { mqtt::ParseConfig(GetParam().text, "mqtt.conf", "/conf"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::InvalidPropertyValue);
    EXPECT_EQ(error->detail(), GetParam().detail);
}

INSTANTIATE_TEST_SUITE_P(Rows, BadConfig, ::testing::ValuesIn(kBadCases), testing::ByRowName());

TEST(MqttConfig, DefaultPortFollowsTls) {
    Config config;
    EXPECT_EQ(config.effectivePort(), 1883);
    config.caFile = "/ca.pem";
    EXPECT_EQ(config.effectivePort(), 8883);
    config.port = 9000;
    EXPECT_EQ(config.effectivePort(), 9000);
}

class ConfigFiles : public ::testing::Test {
protected:
    std::string Put(const std::string& name, const std::string& bytes, mode_t mode) {
        const std::string path = dir.File(name);
        WriteBytes(path, bytes);
        ::chmod(path.c_str(), mode);
        return path;
    }
    TempDir dir;
};

TEST_F(ConfigFiles, ReadsThePasswordFileBesideIt) {
    Put("secret", "s3cret\nsecond line\n", 0600);
    const std::string path = Put("mqtt.conf", "username = ha\npassword_file = secret\n", 0600);
    const Config config = mqtt::LoadConfig(path);
    EXPECT_EQ(config.passwordFile, dir.File("secret"));
    EXPECT_EQ(config.password, "s3cret");
}

TEST_F(ConfigFiles, RefusesFilesOthersMayRead) {
    struct Row {
        const char* what;
        mode_t configMode;
        mode_t passwordMode;
        const char* named;
    };
    const Row rows[] = {
        {"a world-readable configuration", 0644, 0600, "mqtt.conf"},
        {"a group-readable configuration", 0640, 0600, "mqtt.conf"},
        {"a world-readable password file", 0600, 0604, "secret"},
        {"a group-writable password file", 0600, 0620, "secret"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Put("secret", "pw\n", row.passwordMode);
        const std::string path =
            Put("mqtt.conf", "username = ha\npassword_file = secret\n", row.configMode);
        const auto error = ErrorFrom([&] { mqtt::LoadConfig(path); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), ErrorCode::PathFileAccessError);
        EXPECT_THAT(error->detail(), HasSubstr(dir.File(row.named) + "\" may be used by others"));
        EXPECT_THAT(error->detail(), HasSubstr("chmod 600 " + dir.File(row.named)));
    }
}

TEST_F(ConfigFiles, AFolderIsSaidToBeOne) {
    const std::string folder = dir.File("conf.d");
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    const auto error = ErrorFrom([&] { mqtt::LoadConfig(folder); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::PathFileAccessError);
    EXPECT_THAT(error->detail(), HasSubstr(folder + "\" is a folder"));
    EXPECT_THAT(error->detail(), ::testing::Not(HasSubstr("chmod")));
}

TEST_F(ConfigFiles, MissingFilesAreNamed) {
    struct Row {
        const char* what;
        const char* text;
        const char* named;
    };
    const Row rows[] = {
        {"the password file", "username = ha\npassword_file = gone\n", "gone"},
        {"the CA file", "ca_file = ca.pem\n", "ca.pem"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = Put("mqtt.conf", row.text, 0600);
        const auto error = ErrorFrom([&] { mqtt::LoadConfig(path); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), ErrorCode::FileNotFound);
        EXPECT_THAT(error->detail(), HasSubstr(dir.File(row.named)));
    }
    const auto error = ErrorFrom([&] { mqtt::LoadConfig(dir.File("none.conf")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::FileNotFound);
}

TEST_F(ConfigFiles, LookupOrder) {
    const std::string home = dir.File("config");
    // Nothing configured: no bridge.
    EXPECT_EQ(mqtt::LocateConfig("", home), "");
    EXPECT_EQ(mqtt::LocateConfig("", ""), "");
    std::filesystem::create_directories(home + "/ostrel");
    Put("config/ostrel/mqtt.conf", "", 0600);
    EXPECT_EQ(mqtt::LocateConfig("", home), home + "/ostrel/mqtt.conf");
    // A given file wins, whether or not it exists (its reader says so).
    EXPECT_EQ(mqtt::LocateConfig("/x/given.conf", home), "/x/given.conf");
}

}  // namespace
}  // namespace ostrel::testing
