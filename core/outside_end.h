#pragma once
// How the program is ended from outside. SIGTERM, SIGINT and SIGHUP are
// caught and handed to the event loop (the handler only writes the signal's
// number into a pipe; a socket notifier reads it), where endRequested() asks
// the program to end as closing its main window does. When the display
// connection is lost, Qt's X11 platform ends the process itself with
// exit(1) from inside its event dispatcher, on the main thread, between two
// events; the function given here runs then (from an atexit handler), before
// the process ends.
//
// A signal that comes before OutsideEnd exists must not end the process by
// its default action: HoldEndSignals(), first thing in main(), blocks the
// three, and OutsideEnd lets them through once its handler is in place, so
// that one sent while the program starts is handled by the event loop.

#include <QObject>

#include <csignal>
#include <functional>

#include "base/file_descriptor.h"

class QSocketNotifier;

namespace ostrel {

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread, and so in every
// thread made after it: they wait, pending, until an OutsideEnd takes them.
void HoldEndSignals();

// Lets the three through again, each now ending the process at once with
// `status` (a held one first of all): for a program that ends with a report
// before any OutsideEnd exists, so that a signal still ends it meanwhile, as
// it would end it then.
void EndOnSignals(int status);

class OutsideEnd : public QObject {
    Q_OBJECT

public:
    // Catches the three signals, lets them through in the calling thread (one
    // held since the start is handled now) and arms `atExit` for as long as
    // this lives (one at a time); the signals' earlier handling and blocking
    // come back when it goes.
    // Throws RuntimeError when the pipe cannot be made.
    explicit OutsideEnd(std::function<void()> atExit, QObject* parent = nullptr);
    ~OutsideEnd() override;
    OutsideEnd(const OutsideEnd&) = delete;
    OutsideEnd& operator=(const OutsideEnd&) = delete;

signals:
    void endRequested(int signal);

private:
    void ReadSignals();

    FileDescriptor m_read;
    FileDescriptor m_write;
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previous[3]{};
    sigset_t m_previousMask{};
};

}  // namespace ostrel
