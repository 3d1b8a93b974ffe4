// The run-time error boundary: the report's text and line, what any
// exception is reported as, and the test seam (the real report and exit are
// program_test's). Runs under the program's own GuardedApplication.

#include <QtTest>

#include <cstdio>
#include <filesystem>
#include <future>
#include <new>
#include <stdexcept>
#include <system_error>

#include "tests/support/qt/box_answerer.h"
#include "tests/support/qt/queued_events.h"
#include "tests/support/qt/scratch_dir.h"
#include "ui/error_boundary.h"

namespace ostrel::testing {

namespace {

struct Seen {
    int number;
    std::string detail;
    bool operator==(const Seen&) const = default;
};

// An object whose event handler throws, outside any boundary.Run().
class Thrower : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User)
            throw std::bad_alloc();
        return QObject::event(event);
    }
};

QString LineOf(const RuntimeError& error) {
    char buffer[512] = {};
    std::FILE* stream = fmemopen(buffer, sizeof buffer - 1, "w");
    WriteRuntimeErrorLine(error, stream);
    std::fclose(stream);
    return QString::fromUtf8(buffer);
}

}  // namespace

}  // namespace ostrel::testing

Q_DECLARE_METATYPE(std::function<void()>)

namespace ostrel::testing {

class ErrorBoundaryTest : public QObject {
    Q_OBJECT

private:
    std::vector<Seen> m_seen;
    ErrorBoundary m_boundary;

    bool RunGuarded(const std::function<void()>& body) { return m_boundary.Run(body); }

private slots:
    void init() {
        m_seen.clear();
        m_boundary.setHandler([this](const RuntimeError& e) {
            m_seen.push_back({e.number(), e.detail()});
        });
        qobject_cast<GuardedApplication*>(QCoreApplication::instance())
            ->setErrorBoundary(&m_boundary);
    }
    void cleanup() {
        qobject_cast<GuardedApplication*>(QCoreApplication::instance())->setErrorBoundary(nullptr);
    }

    void reportGivesNumberDescriptionAndDetail() {
        const RuntimeError error(ErrorCode::InputPastEndOfFile, "ostrel.cfg, line 14");
        QCOMPARE(RuntimeErrorText(error),
                 QStringLiteral(
                     "Run-time error '62':\n\nInput past end of file\n\nostrel.cfg, line 14"));
        QCOMPARE(RuntimeErrorText(RuntimeError(ErrorCode::Overflow, "")),
                 QStringLiteral("Run-time error '6':\n\nOverflow"));
    }

    void lineOnStandardErrorIsOneLine() {
        QCOMPARE(LineOf(RuntimeError(ErrorCode::InputPastEndOfFile, "ostrel.cfg, line 14")),
                 QStringLiteral("ostrel: Run-time error '62': Input past end of file: ostrel.cfg, "
                                "line 14\n"));
        QCOMPARE(LineOf(RuntimeError(ErrorCode::Overflow, "")),
                 QStringLiteral("ostrel: Run-time error '6': Overflow\n"));
        QCOMPARE(LineOf(RuntimeError(ErrorCode::InputPastEndOfFile, "line 2\r\nends with LF")),
                 QStringLiteral("ostrel: Run-time error '62': Input past end of file: line 2  "
                                "ends with LF\n"));
    }

    void guardedBodyHandsItsErrorToTheHandler() {
        bool after = false;
        QVERIFY(!RunGuarded([&] {
            throw RuntimeError(ErrorCode::DeviceUnavailable, "/dev/parport0");
            after = true;
        }));
        QVERIFY(!after);
        QCOMPARE(m_seen, (std::vector<Seen>{{68, "/dev/parport0"}}));
    }

    void everyExceptionReachesTheHandler_data() {
        QTest::addColumn<std::function<void()>>("body");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("detail");
        QTest::newRow("bad_alloc: 7 Out of memory")
            << std::function<void()>([] { throw std::bad_alloc(); }) << 7 << QString();
        QTest::newRow("a filesystem error: its errno's number and its text")
            << std::function<void()>([] {
                   throw std::filesystem::filesystem_error(
                       "temp_directory_path", "/nonexistent",
                       std::make_error_code(std::errc::no_such_file_or_directory));
               })
            << 53
            << QStringLiteral(
                   "filesystem error: temp_directory_path: No such file or directory "
                   "[/nonexistent]");
        QTest::newRow("a system error without an errno: 51 with its text")
            << std::function<void()>([] {
                   throw std::system_error(std::make_error_code(std::future_errc::broken_promise));
               })
            << 51 << QString();
        QTest::newRow("any other std::exception: 51 Internal error with its text")
            << std::function<void()>([] { throw std::out_of_range("array::at: 8 >= 8"); }) << 51
            << QStringLiteral("array::at: 8 >= 8");
        QTest::newRow("not a std::exception: 51") << std::function<void()>([] { throw 42; }) << 51
                                                  << QStringLiteral("an exception of unknown type");
    }

    void everyExceptionReachesTheHandler() {
        QFETCH(std::function<void()>, body);
        QFETCH(int, number);
        QFETCH(QString, detail);
        QVERIFY(!RunGuarded(body));
        QCOMPARE(m_seen.size(), std::size_t{1});
        QCOMPARE(m_seen[0].number, number);
        if (!detail.isNull())
            QCOMPARE(QString::fromStdString(m_seen[0].detail), detail);
    }

    void exceptionFromAnUnguardedHandlerReachesTheHandler() {
        Thrower thrower;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&thrower, &event);
        QCOMPARE(m_seen, (std::vector<Seen>{{7, ""}}));
    }
};

int ProbeMain(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    ErrorBoundaryTest test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace ostrel::testing

int main(int argc, char** argv) {
    return ostrel::testing::ProbeMain(argc, argv);
}
#include "error_boundary_test.moc"
