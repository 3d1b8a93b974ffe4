#pragma once
// How the program is ended from outside. SIGTERM, SIGINT and SIGHUP are
// caught and handed to the event loop (the handler only writes the signal's
// number into a pipe; a socket notifier reads it), where endRequested() asks
// the program to end as closing its main window does. When the display
// connection is lost, Qt's X11 platform ends the process itself with
// exit(1) from inside its event dispatcher, on the main thread, between two
// events; the function given here runs then (from an atexit handler), before
// the process ends.

#include <QObject>

#include <csignal>
#include <functional>

#include "base/file_descriptor.h"

class QSocketNotifier;

namespace ostrel {

class OutsideEnd : public QObject {
    Q_OBJECT

public:
    // Catches the three signals and arms `atExit` for as long as this lives
    // (one at a time); the signals' earlier handling comes back when it goes.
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
};

}  // namespace ostrel
