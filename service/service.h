#pragma once
// The service ostreld: the program without a window. One object owns the
// program's core (core/program_core.h: the engine, its port and the controls)
// and runs it: the start-up once at launch, then the control interface on
// the D-Bus session bus, the same as ostrel offers. SIGHUP, like the
// interface's Reload, rereads the settings and runs the start-up again.
// SIGTERM and SIGINT end it as closing the main window ends ostrel: a bit
// held or pulsing is released first, the other lines keep their levels, exit
// status 0. A run-time error ends it with one line on standard error and
// exit status 1. Under systemd it says when it is ready, reloading and
// stopping (sd_notify; nothing without NOTIFY_SOCKET).

#include <QCoreApplication>
#include <QObject>

#include "base/error_boundary.h"
#include "core/program_core.h"
#include "engine/engine_view.h"

namespace ostrel {

// The service's end after a run-time error: "ostreld: Run-time error ..." on
// standard error, then exit status 1. Never returns.
[[noreturn]] void EndServiceWithError(const RuntimeError& error);

// The service's QCoreApplication: an exception that escapes an event handler
// reaches the boundary the service installed, or else its end, instead of
// unwinding through Qt.
class ServiceApplication : public QCoreApplication {
    Q_OBJECT

public:
    ServiceApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    void setErrorBoundary(ErrorBoundary* boundary) noexcept { m_boundary = boundary; }

private:
    ErrorBoundary* m_boundary = nullptr;
};

class Service : public QObject {
    Q_OBJECT

public:
    // Runs nothing. An empty `makePort` is the system's port `options.port`
    // asks for (a port text that is no port request throws RuntimeError 380).
    explicit Service(ProgramOptions options, PortMaker makePort = {}, QObject* parent = nullptr);
    ~Service() override;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // The start-up, the control interface, the ready notice, then the event
    // loop until the end; returns the exit status.
    int Run();

    // SIGHUP: the start-up again, through the error boundary.
    void Reload();
    // SIGTERM, SIGINT: releases what holds a bit, lets go of the port and
    // ends the event loop with status 0.
    void End();

    ProgramCore& core() noexcept { return m_core; }
    ErrorBoundary& errorBoundary() noexcept { return m_boundary; }

private:
    ErrorBoundary m_boundary{{}, EndServiceWithError};
    ProgramCore m_core;
};

// The whole service, once its ServiceApplication exists: builds the service
// from `options` and runs it; returns the exit status. Whatever escapes, the
// construction included, is reported as a run-time error.
int RunService(ProgramOptions options);

}  // namespace ostrel
