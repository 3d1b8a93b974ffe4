// Host names looked up on a thread of their own: the answer comes through
// the event loop, a later lookup or a cancel drops an earlier answer, and a
// lookup whose owner has gone calls nothing; addresses written out are told
// from names.

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "mqtt/host_lookup.h"

namespace ostrel::testing {

using namespace ostrel::mqtt;

class HostLookupTest : public QObject {
    Q_OBJECT

private slots:
    void addressesAreToldFromNames();
    void theAnswerComesThroughTheEventLoop();
    void aNameNotFoundSaysWhy();
    void theLatestLookupWins();
    void cancelledOrGoneAnswersNothing();
};

void HostLookupTest::addressesAreToldFromNames() {
    const struct {
        const char* host;
        bool address;
    } rows[] = {
        {"127.0.0.1", true}, {"192.168.1.20", true}, {"::1", true},
        {"fe80::1", true},   {"localhost", false},   {"broker.lan", false},
        {"127.1", false},    {"300.1.1.1", false},   {"", false},
    };
    for (const auto& row : rows)
        QVERIFY2(IsAddressLiteral(row.host) == row.address, row.host);
}

void HostLookupTest::theAnswerComesThroughTheEventLoop() {
    QObject context;
    HostLookup lookup(context);
    std::vector<HostLookup::Answer> answers;
    lookup.Start("127.1", [&](const HostLookup::Answer& answer) { answers.push_back(answer); });
    QTest::qSleep(200);  // done on its thread meanwhile, but not yet answered
    QVERIFY(answers.empty());
    QVERIFY(lookup.pending());
    QTRY_COMPARE(answers.size(), std::size_t{1});
    QCOMPARE(answers[0].address, std::string("127.0.0.1"));
    QCOMPARE(answers[0].error, std::string());
    QVERIFY(!lookup.pending());
}

void HostLookupTest::aNameNotFoundSaysWhy() {
    QObject context;
    HostLookup lookup(context);
    std::vector<HostLookup::Answer> answers;
    lookup.Start("no-such-host.invalid",
                 [&](const HostLookup::Answer& answer) { answers.push_back(answer); });
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), std::size_t{1}, 15000);
    QCOMPARE(answers[0].address, std::string());
    QVERIFY(!answers[0].error.empty());
}

void HostLookupTest::theLatestLookupWins() {
    QObject context;
    HostLookup lookup(context);
    std::vector<std::string> answers;
    lookup.Start("127.1",
                 [&](const HostLookup::Answer& a) { answers.push_back("1 " + a.address); });
    lookup.Start("127.2",
                 [&](const HostLookup::Answer& a) { answers.push_back("2 " + a.address); });
    QTRY_COMPARE(answers.size(), std::size_t{1});
    QTest::qWait(300);
    QCOMPARE(answers, std::vector<std::string>{"2 127.0.0.2"});
}

void HostLookupTest::cancelledOrGoneAnswersNothing() {
    QObject context;
    auto called = std::make_shared<int>(0);
    HostLookup cancelled(context);
    cancelled.Start("127.1", [called](const HostLookup::Answer&) { ++*called; });
    cancelled.Cancel();
    QVERIFY(!cancelled.pending());
    for (int i = 0; i < 20; ++i) {
        auto gone = std::make_unique<HostLookup>(context);
        gone->Start("127.1", [called](const HostLookup::Answer&) { ++*called; });
        gone.reset();
    }
    // Its context gone too, with answers already posted to it.
    auto shortLived = std::make_unique<QObject>();
    auto lookup = std::make_unique<HostLookup>(*shortLived);
    lookup->Start("127.1", [called](const HostLookup::Answer&) { ++*called; });
    QTest::qSleep(100);  // the answer is posted, not yet delivered
    lookup.reset();
    shortLived.reset();
    QTest::qWait(300);
    QCOMPARE(*called, 0);
}

}  // namespace ostrel::testing

QTEST_GUILESS_MAIN(ostrel::testing::HostLookupTest)
#include "host_lookup_test.moc"
