// What waits to be published: the latest payload per topic in the order the
// topics first waited, never more than the window in flight, and nothing left
// after the connection ends.

#include "mqtt/outbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::testing {

using namespace ostrel::mqtt;

namespace {

// Takes what the outbox gives now, numbering the messages from `nextId` on.
std::vector<RetainedMessage> Drain(Outbox& outbox, int& nextId) {
    std::vector<RetainedMessage> sent;
    while (auto message = outbox.Next()) {
        sent.push_back(*message);
        outbox.Sending(nextId++);
    }
    return sent;
}

TEST(Outbox, OnlyTheLatestPayloadOfATopicWaits) {
    Outbox outbox(2);
    int id = 1;
    outbox.Put("a", "ON");
    outbox.Put("b", "ON");
    outbox.Put("c", "1");
    for (int i = 0; i < 1000; ++i) {
        outbox.Put("c", std::to_string(i));
        outbox.Put("d", i % 2 == 0 ? "ON" : "OFF");
    }
    EXPECT_EQ(outbox.waiting(), 4u);
    EXPECT_EQ(Drain(outbox, id), (std::vector<RetainedMessage>{{"a", "ON"}, {"b", "ON"}}));
    EXPECT_TRUE(outbox.Acknowledged(1));
    EXPECT_TRUE(outbox.Acknowledged(2));
    EXPECT_EQ(Drain(outbox, id), (std::vector<RetainedMessage>{{"c", "999"}, {"d", "OFF"}}));
    EXPECT_EQ(outbox.waiting(), 0u);
}

TEST(Outbox, NeverMoreThanTheWindowInFlight) {
    Outbox outbox(3);
    int id = 1;
    for (int i = 0; i < 10; ++i)
        outbox.Put("t" + std::to_string(i), "x");
    EXPECT_EQ(Drain(outbox, id).size(), 3u);
    EXPECT_EQ(outbox.inFlight(), 3u);
    EXPECT_FALSE(outbox.Next());
    // Each acknowledgement lets exactly one more go.
    EXPECT_TRUE(outbox.Acknowledged(2));
    EXPECT_EQ(Drain(outbox, id), (std::vector<RetainedMessage>{{"t3", "x"}}));
    // An id that is none of ours frees nothing.
    EXPECT_FALSE(outbox.Acknowledged(99));
    EXPECT_FALSE(outbox.Acknowledged(2));
    EXPECT_FALSE(outbox.Next());
    EXPECT_EQ(outbox.waiting(), 6u);
}

TEST(Outbox, ATopicSentAndPutAgainWaitsAfresh) {
    Outbox outbox(1);
    int id = 1;
    outbox.Put("a", "ON");
    EXPECT_EQ(Drain(outbox, id), (std::vector<RetainedMessage>{{"a", "ON"}}));
    outbox.Put("a", "OFF");
    EXPECT_FALSE(outbox.Next());
    outbox.Acknowledged(1);
    EXPECT_EQ(Drain(outbox, id), (std::vector<RetainedMessage>{{"a", "OFF"}}));
}

TEST(Outbox, AnAppendedStepIsSentInItsTurnAndNeverReplaced) {
    Outbox outbox(10);
    int id = 1;
    outbox.Put("old", "{}");
    outbox.Append("old", "{\"migrate_discovery\":true}");
    outbox.Put("device", "{\"cmps\":{}}");
    outbox.Append("old", "");
    // A later Put() replaces only what waits after the last appended step.
    outbox.Put("old", "x");
    outbox.Put("old", "y");
    EXPECT_EQ(Drain(outbox, id),
              (std::vector<RetainedMessage>{{"old", "{}"},
                                            {"old", "{\"migrate_discovery\":true}"},
                                            {"device", "{\"cmps\":{}}"},
                                            {"old", ""},
                                            {"old", "y"}}));
}

TEST(Outbox, AnEndedConnectionLeavesNothing) {
    Outbox outbox(1);
    int id = 1;
    outbox.Put("a", "ON");
    outbox.Put("b", "ON");
    Drain(outbox, id);
    outbox.Clear();
    EXPECT_EQ(outbox.waiting(), 0u);
    EXPECT_EQ(outbox.inFlight(), 0u);
    EXPECT_FALSE(outbox.Acknowledged(1));
    outbox.Put("c", "ON");
    EXPECT_EQ(Drain(outbox, id), (std::vector<RetainedMessage>{{"c", "ON"}}));
}

}  // namespace
}  // namespace ostrel::testing
