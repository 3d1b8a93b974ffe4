// The run-time error boundary: the report's text and the test seam (the
// real report and exit are program_test's).

#include <QtTest>

#include "test_support.h"
#include "ui/main/error_boundary.h"

using namespace ostrel;
using namespace ostrel::test;

class ErrorBoundaryTest : public QObject {
    Q_OBJECT

private slots:
    void reportGivesNumberDescriptionAndDetail() {
        const RuntimeError error(ErrorCode::InputPastEndOfFile, "ostrel.cfg, line 14");
        QCOMPARE(RuntimeErrorText(error),
                 QStringLiteral(
                     "Run-time error '62':\n\nInput past end of file\n\nostrel.cfg, line 14"));
        // An empty detail goes together with the blank line before it, so the text ends at the
        // description.
        QCOMPARE(RuntimeErrorText(RuntimeError(ErrorCode::Overflow, "")),
                 QStringLiteral("Run-time error '6':\n\nOverflow"));
    }

    // Run() catches what the body throws, passes it to the handler and gives false, so the
    // exception stops there and the test goes on. The throw leaves the body at once, which `after`
    // shows by staying false; DeviceUnavailable arrives at the handler as number 68.
    void guardedBodyHandsItsErrorToTheHandler() {
        std::vector<int> seen;
        ErrorBoundary boundary([&](const RuntimeError& e) { seen.push_back(e.number()); });
        bool after = false;
        QVERIFY(!boundary.Run([&] {
            throw RuntimeError(ErrorCode::DeviceUnavailable, "/dev/parport0");
            after = true;
        }));
        QVERIFY(!after);
        QCOMPARE(seen, std::vector<int>{68});
    }
};

QTEST_MAIN(ErrorBoundaryTest)
#include "error_boundary_test.moc"
