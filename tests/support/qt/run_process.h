#pragma once
// Runs a built program from a Qt Test case and keeps what it printed.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace ostrel::testing {

struct ProcessResult {
    int status = -1;  // the exit status; -1 when it did not start, crashed or ran out of time
    QString out;      // standard output and error, as UTF-8
    QString err;
};

struct ProcessOptions {
    QString workingDirectory;  // empty: this process's
    // Changes to this process's environment for the program.
    std::function<void(QProcessEnvironment&)> environment;
    int timeoutMs = 30000;  // then the program is killed
};

// Runs `program` with `arguments` until it ends. The event loop runs
// meanwhile, so that what this process serves (a D-Bus service) can answer it.
ProcessResult RunProcess(const QString& program, const QStringList& arguments,
                         const ProcessOptions& options = {});

}  // namespace ostrel::testing
