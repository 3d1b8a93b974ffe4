// The built program in a child process (program_probe answers its boxes):
// a run-time error at start-up is reported and ends it with status 1; closing
// the main window ends it even while the help viewer is open.

#include <functional>

#include <QFile>
#include <QProcess>
#include <QtTest>

#include "tests/support/qt/run_process.h"
#include "tests/ui/test_support.h"

namespace ostrel::testing {

class ProgramTest : public QObject {
    Q_OBJECT

private:
    using Run = ProcessResult;

    static Run RunProbe(const QString& dir, const QStringList& args = {},
                        const std::function<void(QProcessEnvironment&)>& adjust = {}) {
        ProcessOptions options;
        options.workingDirectory = dir;
        options.timeoutMs = 60000;
        options.environment = [&](QProcessEnvironment& env) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);  // the simulated port goes here
            if (adjust)
                adjust(env);
        };
        return RunProcess(QStringLiteral(OSTREL_PROGRAM_PROBE), args, options);
    }

private slots:
    void runTimeErrorAtStartUpEndsWithStatus1() {
        QTemporaryDir dir;  // no ostrel.cfg in it
        QVERIFY(dir.isValid());
        const Run run = RunProbe(dir.path());
        QCOMPARE(run.status, 1);
        QVERIFY2(run.out.startsWith(
                     QStringLiteral("Ostrel\nRun-time error '53':\n\nFile not found\n\n")),
                 qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("ostrel.cfg")), qPrintable(run.out));
        // The same report on standard error, as one line.
        const QStringList lines = run.err.split(QLatin1Char('\n'));
        const QStringList reports = lines.filter(QStringLiteral("ostrel: Run-time error"));
        QCOMPARE(reports.size(), 1);
        QVERIFY2(
            reports[0].startsWith(QStringLiteral("ostrel: Run-time error '53': File not found: ")),
            qPrintable(run.err));
        QVERIFY2(reports[0].contains(QStringLiteral("ostrel.cfg")), qPrintable(run.err));
    }

    void anExceptionThatIsNotOursIsReportedToo() {
        // Without XDG_RUNTIME_DIR the simulated port lives under the temporary
        // directory; one that does not exist must end in the report, not in
        // std::terminate().
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::copy(QStringLiteral(OSTREL_SOURCE_DIR "/resources/ostrel.cfg"),
                            dir.filePath(QStringLiteral("ostrel.cfg"))));
        const Run run = RunProbe(dir.path(), {}, [](QProcessEnvironment& env) {
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/nonexistent"));
        });
        QCOMPARE(run.status, 1);  // a normal exit: no abort
        QVERIFY2(run.out.startsWith(QStringLiteral("Ostrel\nRun-time error '")),
                 qPrintable(run.out));
        QVERIFY2(run.err.contains(QStringLiteral("ostrel: Run-time error '")), qPrintable(run.err));
    }

    void closingMainEndsTheProgramWithTheHelpOpen() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::copy(QStringLiteral(OSTREL_SOURCE_DIR "/resources/ostrel.cfg"),
                            dir.filePath(QStringLiteral("ostrel.cfg"))));
        QVERIFY(QFile::copy(QStringLiteral(OSTREL_SOURCE_DIR "/resources/ostrel.hlp"),
                            dir.filePath(QStringLiteral("ostrel.hlp"))));
        const Run run = RunProbe(dir.path(), {QStringLiteral("close-main-with-help-open")});
        QCOMPARE(run.out, QStringLiteral("help open\n"));  // and no message box
        QCOMPARE(run.status, 0);
    }
};

}  // namespace ostrel::testing

QTEST_MAIN(ostrel::testing::ProgramTest)
#include "program_test.moc"
