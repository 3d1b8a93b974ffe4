#pragma once
// A wait for the events queued so far, for a Qt Test case.

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QTimer>

namespace ostrel::testing {

// Waits until everything queued so far has run: window-system events,
// posted events and zero timers queued before this call, and deferred
// deletes. What those events queue in turn is for QTRY_* on its result.
inline void WaitForQueuedEvents() {
    bool reached = false;
    QTimer::singleShot(0, qApp, [&reached] { reached = true; });
    QTRY_VERIFY(reached);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace ostrel::testing
