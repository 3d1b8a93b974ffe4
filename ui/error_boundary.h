#pragma once
// The run-time error boundary. Qt does not let exceptions pass through its
// own frames, so every window event handler runs its body through
// ErrorBoundary::Run(): an exception is caught in our frame, reported in a
// message box titled "Ostrel" ("Run-time error '53':", the description, the
// detail) and on standard error as one line, and the program ends with a
// non-zero exit status. An exception that is not a RuntimeError is reported
// as one (ErrorFromCurrentException()). The program object owns the one
// boundary and hands it to each window.

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>
#include <functional>

#include "base/runtime_error.h"

namespace ostrel {

// Shows one of the program's message boxes, titled "Ostrel", with only an OK
// button and the given icon, and returns once it has been answered. The box
// belongs to `parent` while it is up and is gone when this returns; without
// a parent it is application-modal.
void ExecOstrelMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text);

// The text of the report: "Run-time error '53':\n\nFile not found\n\n<detail>".
QString RuntimeErrorText(const RuntimeError& error);

// The report on standard error, one line (line breaks in the detail become
// spaces): "ostrel: Run-time error '53': File not found: <detail>\n".
void WriteRuntimeErrorLine(const RuntimeError& error, std::FILE* stream);

// Writes the line to standard error, shows the report and ends the program
// (exit status 1). Does not return.
[[noreturn]] void ReportRuntimeErrorAndExit(const RuntimeError& error);

// Call only inside a catch block: the exception being handled as the error
// the report gives. A RuntimeError as it is; std::bad_alloc as 7 "Out of
// memory"; a std::system_error carrying an errno as that errno's error with
// the exception's text as detail; any other std::exception as 51 "Internal
// error" with its text; anything else as 51 naming no text. Never throws.
RuntimeError ErrorFromCurrentException() noexcept;

// What the boundary does with an error it caught. In the program it is the
// report and the end (ReportRuntimeErrorAndExit); tests record the error
// instead, and then the guarded body's caller goes on.
using RuntimeErrorHandler = std::function<void(const RuntimeError&)>;

class ErrorBoundary {
public:
    // An empty handler is the report and the end of the program.
    explicit ErrorBoundary(RuntimeErrorHandler handler = {});
    ErrorBoundary(const ErrorBoundary&) = delete;
    ErrorBoundary& operator=(const ErrorBoundary&) = delete;

    void setHandler(RuntimeErrorHandler handler);

    // Runs `body`; any exception goes to Report() as ErrorFromCurrentException()
    // gives it. Returns true when the body completed. While the report is on
    // screen the program is ending, so no other body runs (no port call, no
    // second report from the box's event loop): Run() then returns false at
    // once.
    bool Run(const std::function<void()>& body);

    // Handles an error caught elsewhere (a caller that must answer first) as
    // Run() handles one.
    void Report(const RuntimeError& error);

    // Whether the report is on screen (the program is ending).
    bool isReporting() const noexcept { return m_reporting; }

private:
    RuntimeErrorHandler m_handler;
    bool m_reporting = false;
};

// The program's QApplication: an exception that escapes an event handler
// which does not run through a boundary (a paint event that runs out of
// memory) still reaches the boundary the program installed, or else the
// report and the end, instead of unwinding through Qt.
class GuardedApplication : public QApplication {
    Q_OBJECT

public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // The program object installs its boundary for as long as it lives
    // (nullptr: none).
    void setErrorBoundary(ErrorBoundary* boundary) noexcept { m_boundary = boundary; }

private:
    ErrorBoundary* m_boundary = nullptr;
};

}  // namespace ostrel
