#pragma once
// The run-time error boundary, without any window. Qt does not let exceptions
// pass through its own frames, so every event handler runs its body through
// ErrorBoundary::Run(): an exception is caught in our frame and handed to the
// program's end, which reports it (one line on standard error; the windowed
// program also shows its box) and ends the program with exit status 1. An
// exception that is not a RuntimeError is reported as one
// (ErrorFromCurrentException()). Each program object owns one boundary and
// hands it to what it runs.

#include <cstdio>
#include <functional>
#include <string_view>

#include "base/runtime_error.h"

namespace ostrel {

// The report on standard error, one line (line breaks in the detail become
// spaces): "<program>: Run-time error '53': File not found: <detail>\n".
void WriteRuntimeErrorLine(const RuntimeError& error, std::FILE* stream,
                           std::string_view program = "ostrel");

// Call only inside a catch block: the exception being handled as the error
// the report gives. A RuntimeError as it is; std::bad_alloc as 7 "Out of
// memory"; a std::system_error carrying an errno as that errno's error with
// the exception's text as detail; any other std::exception as 51 "Internal
// error" with its text; anything else as 51 naming no text. Never throws.
RuntimeError ErrorFromCurrentException() noexcept;

// What the boundary does with an error it caught. In the program it is the
// report and the end (a ProgramEnd); tests record the error instead, and then
// the guarded body's caller goes on.
using RuntimeErrorHandler = std::function<void(const RuntimeError&)>;

// Reports the error and ends the program with status 1, as it is (no
// destructors run, the lines keep their levels). Never returns.
using ProgramEnd = void (*)(const RuntimeError& error);

// The end of a program without windows: the line on standard error as
// "ostrel", then exit status 1.
[[noreturn]] void ReportOnStandardErrorAndExit(const RuntimeError& error);

class ErrorBoundary {
public:
    // An empty handler is `end`.
    explicit ErrorBoundary(RuntimeErrorHandler handler = {},
                           ProgramEnd end = ReportOnStandardErrorAndExit);
    ErrorBoundary(const ErrorBoundary&) = delete;
    ErrorBoundary& operator=(const ErrorBoundary&) = delete;

    void setHandler(RuntimeErrorHandler handler);
    // What every report runs first, before the handler or the end: lets go
    // of every held and pulsing line (the program core's ReleaseAll()), so
    // that no error ends a program with a line left high. Must not throw;
    // empty: nothing.
    void setReleaseAll(std::function<void()> releaseAll);

    // Runs `body`; any exception goes to Report() as ErrorFromCurrentException()
    // gives it. Returns true when the body completed. While the report is
    // being given the program is ending, so no other body runs (no port call,
    // no second report from a message box's event loop): Run() then returns
    // false at once.
    bool Run(const std::function<void()>& body);

    // Handles an error caught elsewhere (a caller that must answer first) as
    // Run() handles one.
    void Report(const RuntimeError& error);

    // Whether the report is being given (the program is ending).
    bool isReporting() const noexcept { return m_reporting; }

private:
    RuntimeErrorHandler m_handler;
    std::function<void()> m_releaseAll;
    ProgramEnd m_end;
    bool m_reporting = false;
};

// Runs `deliver` (an application's event delivery, which Qt lets no exception
// through) and returns what it returns; an exception that escapes it goes to
// `boundary` when there is one, else to `end`, and then counts as handled.
template <class Deliver>
bool DeliverGuarded(ErrorBoundary* boundary, ProgramEnd end, Deliver&& deliver) {
    try {
        return deliver();
    } catch (...) {
        const RuntimeError error = ErrorFromCurrentException();
        if (boundary != nullptr) {
            boundary->Report(error);
        } else {
            end(error);
        }
        return true;
    }
}

}  // namespace ostrel
