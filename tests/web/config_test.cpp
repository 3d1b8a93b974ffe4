// The web page's configuration file: what each line gives as a table, the
// lines that are refused naming their line, and where the file is looked for.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>
#include <string>

#include "base/runtime_error.h"
#include "tests/support/error_from.h"
#include "tests/support/row_name.h"
#include "tests/support/temp_dir.h"
#include "web/web_config.h"

namespace ostrel::testing {

using namespace ostrel::web;

namespace {

using ::testing::HasSubstr;

constexpr const char* kToken = "/home/u/.config/ostrel/web.token";

Config With(void (*change)(Config&)) {
    Config config;
    config.tokenFile = kToken;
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
    {"empty file gives loopback on 8470 and the default token file", "", With([](Config&) {})},
    {"comments and blank lines are skipped", "# a comment\n\n   # indented\n\t\n",
     With([](Config&) {})},
    {"every key, relative files beside the configuration", R"(listen = 192.168.1.20:8080
token_file = phone.token
cert_file = /etc/ostrel/cert.pem
key_file = key.pem
allowed_hosts = Box.Lan, relays.example
)",
     With([](Config& c) {
         c.host = "192.168.1.20";
         c.port = 8080;
         c.tokenFile = "/etc/web/phone.token";
         c.certFile = "/etc/ostrel/cert.pem";
         c.keyFile = "/etc/web/key.pem";
         c.allowedHosts = {"box.lan", "relays.example"};
     })},
    {"an IPv6 address in brackets", "listen = [::1]:8471\n", With([](Config& c) {
         c.host = "::1";
         c.port = 8471;
         c.ipv6 = true;
     })},
    {"blanks and CRLF around key and value", "  listen\t=  0.0.0.0:9000 \r\n", With([](Config& c) {
         c.host = "0.0.0.0";
         c.port = 9000;
     })},
    {"allowed hosts split by blanks as well", "allowed_hosts = a.lan b.lan\n", With([](Config& c) {
         c.allowedHosts = {"a.lan", "b.lan"};
     })},
};

class WebConfigGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(WebConfigGood, GivesTheValues) {
    EXPECT_EQ(ParseConfig(GetParam().text, "web.conf", "/etc/web", kToken), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, WebConfigGood, ::testing::ValuesIn(kGoodCases),
                         testing::ByRowName());

struct BadCase {
    const char* what;
    const char* text;
    const char* detail;
};

void PrintTo(const BadCase& row, std::ostream* os) {
    *os << row.what;
}

const BadCase kBadCases[] = {
    {"unknown key", "listen = 127.0.0.1:1\nport = 80\n",
     "\"web.conf\" line 2: unknown key \"port\""},
    {"repeated key", "listen = 127.0.0.1:1\nlisten = 127.0.0.1:2\n",
     "line 2: listen is given a second time"},
    {"no equals sign", "listen 127.0.0.1:1\n", "line 1: expected \"key = value\""},
    {"empty value", "token_file =\n", "line 1: token_file has no value"},
    {"a host name where an address belongs", "listen = localhost:8470\n",
     "line 1: listen \"localhost:8470\" holds no IPv4 address"},
    {"no port", "listen = 127.0.0.1\n", "is no address:port"},
    {"port zero", "listen = 127.0.0.1:0\n", "has no port from 1 to 65535"},
    {"port too large", "listen = 127.0.0.1:65536\n", "has no port from 1 to 65535"},
    {"port with a sign", "listen = 127.0.0.1:+80\n", "has no port from 1 to 65535"},
    {"IPv6 without brackets", "listen = ::1:8470\n", "holds no IPv4 address"},
    {"brackets without an address", "listen = []:8470\n", "holds no IPv6 address"},
    {"brackets around an IPv4 address", "listen = [127.0.0.1]:8470\n", "holds no IPv6 address"},
    {"a certificate without its key", "cert_file = c.pem\n", "line 1: cert_file needs a key_file"},
    {"a key without its certificate", "\nkey_file = k.pem\n", "line 2: key_file needs a cert_file"},
    {"a host name with a slash", "allowed_hosts = a.lan/x\n", "which is no host name"},
    {"a list of no hosts", "allowed_hosts = , ,\n", "names no host"},
};

class WebConfigBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(WebConfigBad, IsError380NamingTheLine) {
    const auto error =
        ErrorFrom([] { ParseConfig(GetParam().text, "web.conf", "/etc/web", kToken); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ErrorCode::InvalidPropertyValue);
    EXPECT_THAT(error->detail(), HasSubstr(GetParam().detail));
}

INSTANTIATE_TEST_SUITE_P(Lines, WebConfigBad, ::testing::ValuesIn(kBadCases), testing::ByRowName());

TEST(WebConfig, TheListenAddressAsAUrlWritesIt) {
    const struct {
        const char* text;
        const char* shown;
        bool wildcard;
        bool loopback;
    } cases[] = {
        {"", "127.0.0.1:8470", false, true},
        {"listen = 127.3.4.5:1\n", "127.3.4.5:1", false, true},
        {"listen = [::1]:8470\n", "[::1]:8470", false, true},
        {"listen = 0.0.0.0:8470\n", "0.0.0.0:8470", true, false},
        {"listen = [::]:8470\n", "[::]:8470", true, false},
        {"listen = [FE80::1]:80\n", "[fe80::1]:80", false, false},
        {"listen = 192.168.0.2:80\n", "192.168.0.2:80", false, false},
    };
    for (const auto& row : cases) {
        const Config config = ParseConfig(row.text, "web.conf", "", kToken);
        EXPECT_EQ(config.listenText(), row.shown) << row.text;
        EXPECT_EQ(config.wildcard(), row.wildcard) << row.text;
        EXPECT_EQ(config.loopback(), row.loopback) << row.text;
    }
}

TEST(WebConfig, LoadReadsTheCertificateAndKeyItNames) {
    const TempDir dir;
    WriteBytes(dir.File("cert.pem"), "CERT");
    WriteBytes(dir.File("key.pem"), "KEY");
    WriteBytes(dir.File("web.conf"), "cert_file = cert.pem\nkey_file = key.pem\n");
    const Config config = LoadConfig(dir.File("web.conf"), "/home/u/.config");
    EXPECT_EQ(config.certificate, "CERT");
    EXPECT_EQ(config.key, "KEY");
    EXPECT_EQ(config.tokenFile, "/home/u/.config/ostrel/web.token");
    EXPECT_EQ(config.scheme(), "https");
}

TEST(WebConfig, LoadRefusesWhatItCannotRead) {
    const TempDir dir;
    WriteBytes(dir.File("web.conf"), "cert_file = cert.pem\nkey_file = key.pem\n");
    const auto missing = ErrorFrom([&] { LoadConfig(dir.File("web.conf"), "/home/u/.config"); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code(), ErrorCode::FileNotFound);
    EXPECT_THAT(missing->detail(), HasSubstr("cert.pem"));

    const auto absent = ErrorFrom([&] { LoadConfig(dir.File("none.conf"), "/home/u/.config"); });
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->code(), ErrorCode::FileNotFound);

    WriteBytes(dir.File("plain.conf"), "");
    const auto nowhere = ErrorFrom([&] { LoadConfig(dir.File("plain.conf"), ""); });
    ASSERT_TRUE(nowhere);
    EXPECT_EQ(nowhere->code(), ErrorCode::PathNotFound);
    EXPECT_THAT(nowhere->detail(), HasSubstr("add a token_file line"));
}

TEST(WebConfig, LocateTakesTheGivenFileElseTheUsersWhenItExists) {
    const TempDir dir;
    EXPECT_EQ(LocateConfig("/x/given.conf", dir.path()), "/x/given.conf");
    EXPECT_EQ(LocateConfig("", dir.path().string()), "");
    EXPECT_EQ(LocateConfig("", ""), "");
    ::mkdir(dir.File("ostrel").c_str(), 0700);
    WriteBytes(dir.File("ostrel/web.conf"), "");
    EXPECT_EQ(LocateConfig("", dir.path().string()), dir.File("ostrel/web.conf"));
}

}  // namespace
}  // namespace ostrel::testing
