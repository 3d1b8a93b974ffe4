#include "tests/support/devices/request_case.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel::testing {

void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

void ExpectParsed(const RequestCase& c, std::initializer_list<const char*> refusal) {
    const ParsedPortRequest parsed = ParsePortRequest(c.text);
    if (!c.accepted) {
        EXPECT_FALSE(parsed.request.has_value());
        for (const char* words : refusal)
            EXPECT_THAT(parsed.reason, ::testing::HasSubstr(words));
        return;
    }
    ASSERT_TRUE(parsed.request.has_value()) << parsed.reason;
    EXPECT_EQ(parsed.request->kind, c.kind);
    EXPECT_EQ(parsed.request->device, c.device);
    EXPECT_EQ(parsed.request->serial, c.serial);
    EXPECT_EQ(PortRequestText(*parsed.request), c.text);
}

}  // namespace ostrel::testing
