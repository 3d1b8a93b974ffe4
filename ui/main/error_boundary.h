#pragma once
// The run-time error boundary. Qt does not let exceptions pass through its
// own frames, so every window event handler runs its body through
// ErrorBoundary::Run(): a RuntimeError is caught in our frame, reported in a
// message box titled "Ostrel" ("Run-time error '53':", the description, the
// detail) and the program ends with a non-zero exit status. The program
// object owns the one boundary and hands it to each window.

#include <QMessageBox>
#include <QString>

#include <functional>

#include "settings/runtime_error.h"

namespace ostrel {

// Shows one of the program's message boxes, titled "Ostrel", with only an OK
// button and the given icon, and returns once it has been answered. The box
// belongs to `parent` while it is up and is gone when this returns; without
// a parent it is application-modal.
void ExecOstrelMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text);

// The text of the report: "Run-time error '53':\n\nFile not found\n\n<detail>".
QString RuntimeErrorText(const RuntimeError& error);

// Shows the report and ends the program (exit status 1). Does not return.
[[noreturn]] void ReportRuntimeErrorAndExit(const RuntimeError& error);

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

    // Runs `body`; a RuntimeError goes to Report(). Returns true when the body
    // completed. While the report is on screen the program is ending, so no
    // other body runs (no port call, no second report from the box's event
    // loop): Run() then returns false at once.
    bool Run(const std::function<void()>& body);

    // Handles an error caught elsewhere (a caller that must answer first) as
    // Run() handles one.
    void Report(const RuntimeError& error);

private:
    RuntimeErrorHandler m_handler;
    bool m_reporting = false;
};

}  // namespace ostrel
