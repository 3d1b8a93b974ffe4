#include "core/outside_end.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/runtime_error.h"

namespace ostrel {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What the signal handler and the atexit handler reach: plain data, set and
// cleared on the main thread while no signal of ours can be handled.
volatile int g_signalPipe = -1;
OutsideEnd* g_armed = nullptr;
std::function<void()>* g_atExit = nullptr;

extern "C" void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (g_signalPipe >= 0)
        (void)!::write(g_signalPipe, &number, 1);
    errno = saved;
}

volatile std::sig_atomic_t g_endStatus = 1;

extern "C" void EndAtOnce(int) {
    std::_Exit(g_endStatus);
}

extern "C" void OnExit() {
    if (g_atExit != nullptr && *g_atExit) {
        std::function<void()> run = std::move(*g_atExit);
        *g_atExit = nullptr;
        try {
            run();
        } catch (...) {
            // The process is ending already; nothing more can be done.
        }
    }
}

sigset_t EndSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kSignals)
        sigaddset(&set, signal);
    return set;
}

}  // namespace

void HoldEndSignals() {
    const sigset_t set = EndSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void EndOnSignals(int status) {
    g_endStatus = status;
    struct sigaction action {};
    action.sa_handler = EndAtOnce;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    const sigset_t set = EndSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

OutsideEnd::OutsideEnd(std::function<void()> atExit, QObject* parent) : QObject(parent) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        ThrowSystemError(errno, "cannot make the pipe that hands signals to the event loop");
    // Owned at once: whatever throws from here on closes both ends.
    m_read = FileDescriptor(fds[0]);
    m_write = FileDescriptor(fds[1]);
    m_notifier = new QSocketNotifier(m_read.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &OutsideEnd::ReadSignals);

    g_signalPipe = m_write.get();
    g_armed = this;
    static std::function<void()> pending;
    pending = std::move(atExit);
    g_atExit = &pending;
    static const bool registered = std::atexit(OnExit) == 0;
    Q_UNUSED(registered);

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &m_previous[i]);
    // Only now that the handler is in place: a signal held since the start
    // reaches it here, and the event loop reads it from the pipe.
    const sigset_t set = EndSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &set, &m_previousMask);
}

OutsideEnd::~OutsideEnd() {
    // Held again before the earlier handling comes back, so that a signal
    // during the end that follows waits instead of killing.
    ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
    if (g_armed == this) {
        g_armed = nullptr;
        g_signalPipe = -1;
        if (g_atExit != nullptr)
            *g_atExit = nullptr;
    }
    // The notifier goes before the descriptor it watches.
    delete m_notifier;
}

void OutsideEnd::ReadSignals() {
    unsigned char number = 0;
    while (::read(m_read.get(), &number, 1) == 1)
        emit endRequested(number);
}

}  // namespace ostrel
