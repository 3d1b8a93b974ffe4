#pragma once
// The run-time error boundary. Qt does not let exceptions pass through its
// own frames, so every window event handler runs its body through
// RunGuarded(): an exception is caught in our frame, reported in a message
// box titled "Ostrel" ("Run-time error '53':", the description, the detail)
// and on standard error as one line, and the program ends with a non-zero
// exit status. An exception that is not a RuntimeError is reported as one
// (ErrorFromCurrentException()).

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include "settings/runtime_error.h"

namespace ostrel {

// The program's message boxes: titled "Ostrel", with only an OK button and
// the given icon. Not shown; the caller decides how.
std::unique_ptr<QMessageBox> MakeOstrelMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                                  const QString& text);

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

// Tests replace the report-and-exit step; the handler must not return
// normally to the guarded body's caller in production, but in tests it may.
using RuntimeErrorHandler = std::function<void(const RuntimeError&)>;
void SetRuntimeErrorHandler(RuntimeErrorHandler handler);  // empty: the default

// Runs `body`; any exception goes to the handler (by default the report and
// the end of the program) as ErrorFromCurrentException() gives it. Returns
// true when the body completed.
bool RunGuarded(const std::function<void()>& body);

// Whether the report is on screen (the program is ending).
bool IsReportingRuntimeError() noexcept;

// The program's QApplication: an exception that escapes an event handler
// which does not run through RunGuarded() (a paint event that runs out of
// memory) still reaches the handler instead of unwinding through Qt.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace ostrel
