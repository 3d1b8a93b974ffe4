#pragma once
// The windowed program's end of the run-time error boundary
// (base/error_boundary.h): a run-time error is reported in a message box
// titled "Ostrel" ("Run-time error '53':", the description, the detail) and
// on standard error as one line, and the program ends with a non-zero exit
// status. The program object owns the one boundary and hands it to each
// window.

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>
#include <functional>

#include "base/error_boundary.h"
#include "base/runtime_error.h"

namespace ostrel {

// Shows one of the program's message boxes, titled "Ostrel", with only an OK
// button and the given icon, and returns once it has been answered. The box
// belongs to `parent` while it is up and is gone when this returns; without
// a parent it is application-modal.
void ExecOstrelMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text);

// The text of the report: "Run-time error '53':\n\nFile not found\n\n<detail>".
QString RuntimeErrorText(const RuntimeError& error);

// Writes the line to standard error, shows the report and ends the program
// (exit status 1). Does not return. The windowed program's ProgramEnd.
[[noreturn]] void ReportRuntimeErrorAndExit(const RuntimeError& error);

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
