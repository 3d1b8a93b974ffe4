#include "tests/support/qt/run_process.h"

#include <QProcess>
#include <QTest>

namespace ostrel::testing {

ProcessResult RunProcess(const QString& program, const QStringList& arguments,
                         const ProcessOptions& options) {
    QProcess process;
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (options.environment)
        options.environment(env);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    if (!QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; },
                         options.timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
    }
    ProcessResult result;
    if (process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit)
        result.status = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

}  // namespace ostrel::testing
