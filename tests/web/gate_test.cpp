// Who may ask the page what: the Host and Origin rules, the token and the
// session cookie, as a table of requests and the answers they get; the names
// a page answers to; the cookie's signature and lifetime; the slowing down of
// wrong tokens.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/row_name.h"
#include "web/web_config.h"
#include "web/web_gate.h"

namespace ostrel::testing {

using namespace ostrel::web;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::string_view kToken = "TOKENtokenTOKENtokenTOKENtoken-_0";
constexpr std::int64_t kNow = 1'800'000'000;
constexpr int kPort = 8470;

Gate PageGate(const std::string& scheme = "http") {
    return Gate({"127.0.0.1", "localhost", "box", "box.local", "relays.lan"}, scheme, kPort);
}

std::string Cookie(std::int64_t issued = kNow - 60, std::string_view token = kToken) {
    return "other=1; ostrel-8470=" + SessionValue(token, kPort, issued) + "; ostrel-8471=x";
}

const std::string kBearer = "Bearer " + std::string(kToken);
const std::string kWrongBearer = "Bearer " + std::string(43, 'x');
const std::string kGoodCookie = Cookie();
const std::string kOldCookie = Cookie(kNow - kSessionSeconds);
const std::string kFutureCookie = Cookie(kNow + 3600);
const std::string kOtherTokensCookie = Cookie(kNow - 60, "OLDtokenOLDtokenOLDtoken");
const std::string kOtherPortsCookie = "ostrel-8470=" + SessionValue(kToken, 8471, kNow - 60);
constexpr std::string_view kOwn = "http://127.0.0.1:8470";

struct GateCase {
    const char* what;
    std::string method;
    std::string path;
    std::string host;
    std::optional<std::string> origin;
    std::string authorization;
    std::string cookie;
    Verdict expected;
};

void PrintTo(const GateCase& row, std::ostream* os) {
    *os << row.what;
}

const Verdict kFile{};
const Verdict kByBearer{0, Credential::Bearer};
const Verdict kByCookie{0, Credential::Cookie};
const Verdict kWrong{401, Credential::None, true};

const GateCase kCases[] = {
    {"the page's files need no token", "GET", "/", "127.0.0.1:8470", {}, "", "", kFile},
    {"a file by a host name of the machine",
     "GET",
     "/page.js",
     "box.local:8470",
     {},
     "",
     "",
     kFile},
    {"a host name from allowed_hosts", "GET", "/", "Relays.LAN", {}, "", "", kFile},
    {"a foreign Host is refused, files too", "GET", "/", "evil.example:8470", {}, "", "", {421}},
    {"a foreign Host with the token", "GET", "/api/state", "evil.example", {}, kBearer, "", {421}},
    {"no Host at all", "GET", "/", "", {}, "", "", {421}},
    {"a name that only ends in an allowed one", "GET", "/", "xbox.local", {}, "", "", {421}},
    {"only GET and HEAD outside the API",
     "POST",
     "/",
     "127.0.0.1:8470",
     std::string(kOwn),
     "",
     "",
     {405}},
    {"HEAD of a file", "HEAD", "/", "localhost:8470", {}, "", "", kFile},
    {"the API without a token", "GET", "/api/state", "127.0.0.1:8470", {}, "", "", {401}},
    {"the event stream without a token", "GET", "/api/events", "127.0.0.1:8470", {}, "", "", {401}},
    {"the right bearer token", "GET", "/api/state", "127.0.0.1:8470", {}, kBearer, "", kByBearer},
    {"a wrong bearer token counts as wrong",
     "GET",
     "/api/state",
     "127.0.0.1:8470",
     {},
     kWrongBearer,
     "",
     kWrong},
    {"a bearer token beside a good cookie is still checked",
     "GET",
     "/api/state",
     "127.0.0.1:8470",
     {},
     kWrongBearer,
     kGoodCookie,
     kWrong},
    {"a session cookie", "GET", "/api/state", "127.0.0.1:8470", {}, "", kGoodCookie, kByCookie},
    {"a cookie older than 30 days",
     "GET",
     "/api/state",
     "127.0.0.1:8470",
     {},
     "",
     kOldCookie,
     kWrong},
    {"a cookie issued in the future",
     "GET",
     "/api/state",
     "127.0.0.1:8470",
     {},
     "",
     kFutureCookie,
     kWrong},
    {"a cookie of an old token",
     "GET",
     "/api/state",
     "127.0.0.1:8470",
     {},
     "",
     kOtherTokensCookie,
     kWrong},
    {"another instance's cookie under this one's name",
     "GET",
     "/api/state",
     "127.0.0.1:8470",
     {},
     "",
     kOtherPortsCookie,
     kWrong},
    {"only another port's cookie",
     "GET",
     "/api/state",
     "127.0.0.1:8470",
     {},
     "",
     "ostrel-8471=" + SessionValue(kToken, 8471, kNow),
     {401}},
    {"a POST from the page itself with its cookie", "POST", "/api/bits/0/click", "127.0.0.1:8470",
     std::string(kOwn), "", kGoodCookie, kByCookie},
    {"a POST from a foreign origin is 403 before anything else",
     "POST",
     "/api/bits/0/click",
     "127.0.0.1:8470",
     std::string("http://evil.example"),
     kBearer,
     kGoodCookie,
     {403}},
    {"a rebound name is refused by its Host",
     "POST",
     "/api/bits/0/click",
     "evil.example:8470",
     std::string("http://evil.example:8470"),
     kBearer,
     kGoodCookie,
     {421}},
    {"a foreign origin with the right token",
     "POST",
     "/api/bits/0/click",
     "127.0.0.1:8470",
     std::string("http://evil.example"),
     kBearer,
     "",
     {403}},
    {"the origin of another port",
     "POST",
     "/api/bits/0/click",
     "127.0.0.1:8470",
     std::string("http://127.0.0.1:8471"),
     "",
     kGoodCookie,
     {403}},
    {"the origin under another scheme",
     "POST",
     "/api/bits/0/click",
     "127.0.0.1:8470",
     std::string("https://127.0.0.1:8470"),
     "",
     kGoodCookie,
     {403}},
    {"a null origin",
     "POST",
     "/api/bits/0/click",
     "127.0.0.1:8470",
     std::string("null"),
     "",
     kGoodCookie,
     {403}},
    {"a script without Origin acts with the bearer token",
     "POST",
     "/api/bits/0/click",
     "127.0.0.1:8470",
     {},
     kBearer,
     "",
     kByBearer},
    {"a script without Origin never acts with the cookie alone",
     "POST",
     "/api/bits/0/click",
     "127.0.0.1:8470",
     {},
     "",
     kGoodCookie,
     {403}},
    {"pairing carries its token in the body", "POST", "/api/pair", "127.0.0.1:8470",
     std::string(kOwn), "", "", kFile},
    {"pairing from a foreign origin",
     "POST",
     "/api/pair",
     "127.0.0.1:8470",
     std::string("http://evil.example"),
     "",
     "",
     {403}},
    {"pairing under a foreign Host", "POST", "/api/pair", "evil.example", {}, "", "", {421}},
};

class GateTable : public ::testing::TestWithParam<GateCase> {};

TEST_P(GateTable, Decides) {
    const GateCase& row = GetParam();
    const Request request{
        row.method,        row.path,
        row.host,          row.origin ? std::optional<std::string_view>(*row.origin) : std::nullopt,
        row.authorization, row.cookie};
    const Verdict verdict = PageGate().Check(request, kToken, kNow);
    EXPECT_EQ(verdict.status, row.expected.status);
    EXPECT_EQ(verdict.credential, row.expected.credential);
    EXPECT_EQ(verdict.wrongToken, row.expected.wrongToken);
}

INSTANTIATE_TEST_SUITE_P(Requests, GateTable, ::testing::ValuesIn(kCases), testing::ByRowName());

TEST(Gate, HostNameDropsThePortTheFinalDotAndTheCase) {
    EXPECT_EQ(HostName("Box.Local.:8470"), "box.local");
    EXPECT_EQ(HostName("127.0.0.1:8470"), "127.0.0.1");
    EXPECT_EQ(HostName("[::1]:8470"), "[::1]");
    EXPECT_EQ(HostName("[FE80::1]"), "[fe80::1]");
    EXPECT_EQ(HostName("localhost"), "localhost");
    EXPECT_EQ(HostName("[::1"), "");
}

TEST(Gate, ThePageAnswersToItsAddressItsMachineAndTheAllowedNames) {
    Config loopback;
    loopback.allowedHosts = {"relays.lan", "fe80::2"};
    EXPECT_THAT(
        AllowedHostNames(loopback, "Box", {"192.168.1.5"}),
        ElementsAre("127.0.0.1", "localhost", "box", "box.local", "relays.lan", "[fe80::2]"));
    Config v6;
    v6.host = "::1";
    v6.ipv6 = true;
    EXPECT_THAT(AllowedHostNames(v6, "", {}), ElementsAre("[::1]", "localhost"));
    Config wildcard;
    wildcard.host = "0.0.0.0";
    EXPECT_THAT(
        AllowedHostNames(wildcard, "box", {"127.0.0.1", "192.168.1.5", "2001:db8::5"}),
        ElementsAre("127.0.0.1", "192.168.1.5", "[2001:db8::5]", "localhost", "box", "box.local"));
}

TEST(Gate, TheCookieCarriesThePortAndSecureOnlyUnderHttps) {
    const Gate plain = PageGate("http");
    EXPECT_EQ(plain.cookieName(), "ostrel-8470");
    const std::string cookie = plain.SessionCookie(kToken, kNow);
    EXPECT_THAT(cookie, HasSubstr("ostrel-8470=" + SessionValue(kToken, kPort, kNow) + ";"));
    EXPECT_THAT(cookie, HasSubstr("; HttpOnly"));
    EXPECT_THAT(cookie, HasSubstr("; SameSite=Strict"));
    EXPECT_THAT(cookie, HasSubstr("; Path=/"));
    EXPECT_THAT(cookie, HasSubstr("; Max-Age=2592000"));
    EXPECT_THAT(cookie, ::testing::Not(HasSubstr("Secure")));
    EXPECT_THAT(PageGate("https").SessionCookie(kToken, kNow), HasSubstr("; Secure"));
}

TEST(Gate, ASessionIsValidForThirtyDaysOfItsTokenAndPort) {
    const std::string value = SessionValue(kToken, kPort, kNow);
    EXPECT_TRUE(SessionValid(value, kToken, kPort, kNow));
    EXPECT_TRUE(SessionValid(value, kToken, kPort, kNow + kSessionSeconds - 1));
    EXPECT_FALSE(SessionValid(value, kToken, kPort, kNow + kSessionSeconds));
    EXPECT_FALSE(SessionValid(value, "another-token-another-token", kPort, kNow));
    EXPECT_FALSE(SessionValid(value, kToken, kPort + 1, kNow));
    // The issue time is signed: moving it on does not make an old cookie new.
    const std::string moved = std::to_string(kNow + 100) + value.substr(value.find('.'));
    EXPECT_FALSE(SessionValid(moved, kToken, kPort, kNow + 100));
    for (const char* bad : {"", ".", "x.y", "123", "-1.abc", "1800000000."})
        EXPECT_FALSE(SessionValid(bad, kToken, kPort, kNow)) << bad;
}

TEST(Gate, BearerAndCookieAreFoundInTheirHeaders) {
    EXPECT_EQ(BearerOf("Bearer abc"), "abc");
    EXPECT_EQ(BearerOf("bearer  abc "), "abc");
    EXPECT_EQ(BearerOf("Basic abc"), "");
    EXPECT_EQ(BearerOf("Bearer"), "");
    EXPECT_EQ(CookieOf("a=1; ostrel-8470=v; b=2", "ostrel-8470"), "v");
    EXPECT_EQ(CookieOf("xostrel-8470=v", "ostrel-8470"), "");
    EXPECT_EQ(CookieOf("", "ostrel-8470"), "");
}

TEST(Throttle, WrongTokensFromAnAddressWaitLongerUpToEightSeconds) {
    using std::chrono::milliseconds;
    Throttle throttle;
    const auto start = Throttle::Clock::time_point{} + std::chrono::hours(1);
    EXPECT_EQ(throttle.Delay("10.0.0.1", start), milliseconds(0));
    const milliseconds expected[] = {milliseconds(250),  milliseconds(500),  milliseconds(1000),
                                     milliseconds(2000), milliseconds(4000), milliseconds(8000),
                                     milliseconds(8000)};
    for (const milliseconds wait : expected) {
        throttle.Failed("10.0.0.1", start);
        EXPECT_EQ(throttle.Delay("10.0.0.1", start), wait);
    }
    EXPECT_EQ(throttle.Delay("10.0.0.2", start), milliseconds(0)) << "another address";
    const auto later = start + std::chrono::seconds(60);
    EXPECT_EQ(throttle.Delay("10.0.0.1", later), milliseconds(0)) << "a quiet minute";
    throttle.Failed("10.0.0.1", later);
    EXPECT_EQ(throttle.Delay("10.0.0.1", later), milliseconds(250)) << "starts again";
}

TEST(Throttle, RemembersABoundedNumberOfAddresses) {
    Throttle throttle;
    const auto start = Throttle::Clock::time_point{} + std::chrono::hours(1);
    throttle.Failed("first", start);
    for (std::size_t i = 0; i < Throttle::kThrottleAddresses; ++i)
        throttle.Failed("a" + std::to_string(i), start + std::chrono::milliseconds(1));
    EXPECT_EQ(throttle.Delay("first", start), std::chrono::milliseconds(0)) << "the oldest goes";
    EXPECT_EQ(throttle.Delay("a0", start + std::chrono::milliseconds(1)),
              std::chrono::milliseconds(250));
}

}  // namespace
}  // namespace ostrel::testing
