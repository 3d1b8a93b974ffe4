#pragma once
// The run-time error boundary. Qt does not let exceptions pass through its
// own frames, so every window event handler runs its body through
// RunGuarded(): a RuntimeError is caught in our frame, reported in a message
// box titled "Ostrel" ("Run-time error '53':", the description, the detail)
// and the program ends with a non-zero exit status.

#include <QMessageBox>
#include <QString>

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

// Shows the report and ends the program (exit status 1). Does not return.
[[noreturn]] void ReportRuntimeErrorAndExit(const RuntimeError& error);

// Tests replace the report-and-exit step; the handler must not return
// normally to the guarded body's caller in production, but in tests it may.
using RuntimeErrorHandler = std::function<void(const RuntimeError&)>;
void SetRuntimeErrorHandler(RuntimeErrorHandler handler);  // empty: the default

// Runs `body`; a RuntimeError goes to the handler (by default the report and
// the end of the program). Returns true when the body completed.
bool RunGuarded(const std::function<void()>& body);

}  // namespace ostrel
