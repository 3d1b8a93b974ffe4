// The page's holds as step tables: what the engine is to be told (press on
// the first hold of a bit, release on its last), and what lapses 2 s after
// its latest renewal.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "web/web_holds.h"

namespace ostrel::testing {

using namespace ostrel::web;

namespace {

using Clock = HoldBook::Clock;
using std::chrono::milliseconds;

const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1);

Clock::time_point At(int ms) {
    return kStart + milliseconds(ms);
}

std::vector<std::size_t> Indices(const std::vector<Bit>& bits) {
    std::vector<std::size_t> out;
    for (const Bit bit : bits)
        out.push_back(bit.index());
    return out;
}

TEST(HoldBook, TheEngineHearsOnePressAndOneReleasePerBit) {
    HoldBook book;
    EXPECT_TRUE(book.Press("phone", 2, At(0))) << "the first hold presses";
    EXPECT_FALSE(book.Press("phone", 2, At(100))) << "a second press only renews";
    EXPECT_FALSE(book.Press("tablet", 2, At(200))) << "another session's hold of the bit";
    EXPECT_FALSE(book.Release("phone", 2)) << "the tablet still holds it";
    EXPECT_FALSE(book.Release("phone", 2)) << "nothing left of the phone's";
    EXPECT_TRUE(book.held(2));
    EXPECT_TRUE(book.Release("tablet", 2)) << "the last hold releases";
    EXPECT_FALSE(book.held(2));
    EXPECT_FALSE(book.Release("tablet", 2)) << "a release without a hold";
}

TEST(HoldBook, AHoldLapsesTwoSecondsAfterItsLatestRenewal) {
    HoldBook book;
    book.Press("phone", 1, At(0));
    EXPECT_TRUE(book.Renew("phone", 1, At(500)));
    EXPECT_TRUE(book.Renew("phone", 1, At(1000)));
    EXPECT_EQ(book.nextExpiry(), At(3000));
    EXPECT_TRUE(Indices(book.Expire(At(2999))).empty()) << "renewed at 1 s";
    EXPECT_EQ(Indices(book.Expire(At(3000))), std::vector<std::size_t>{1});
    EXPECT_FALSE(book.held(1));
    EXPECT_FALSE(book.Renew("phone", 1, At(3100))) << "a lapsed hold is not renewed";
    EXPECT_FALSE(book.nextExpiry());
}

TEST(HoldBook, ALapsedSessionLeavesTheBitToTheOneStillRenewing) {
    HoldBook book;
    book.Press("gone", 4, At(0));
    book.Press("here", 4, At(0));
    book.Press("gone", 6, At(0));
    book.Renew("here", 4, At(1500));
    EXPECT_EQ(Indices(book.Expire(At(2000))), std::vector<std::size_t>{6});
    EXPECT_TRUE(book.held(4));
    EXPECT_EQ(book.nextExpiry(), At(3500));
    EXPECT_EQ(Indices(book.Expire(At(3500))), std::vector<std::size_t>{4});
}

TEST(HoldBook, ReleaseAllNamesEachHeldBitOnceInOrder) {
    HoldBook book;
    book.Press("a", 5, At(0));
    book.Press("b", 5, At(0));
    book.Press("a", 0, At(0));
    EXPECT_EQ(Indices(book.ReleaseAll()), (std::vector<std::size_t>{0, 5}));
    EXPECT_FALSE(book.held(0));
    EXPECT_FALSE(book.held(5));
    EXPECT_TRUE(book.ReleaseAll().empty());
}

}  // namespace
}  // namespace ostrel::testing
