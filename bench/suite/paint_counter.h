#pragma once
// What the window benchmarks share: counting the paint events of a widget
// (or of every widget a test names) and waiting for the next one.

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>

#include <functional>

namespace ostrel::bench {

// Counts the paint events of the widgets it filters that `counts` accepts
// (every one by default).
class PaintCounter : public QObject {
public:
    explicit PaintCounter(std::function<bool(QObject*)> counts = {})
        : m_counts(std::move(counts)) {}

    int painted = 0;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && (!m_counts || m_counts(watched)))
            ++painted;
        return false;
    }

private:
    std::function<bool(QObject*)> m_counts;
};

// Processes events until `counter` has seen a paint after `before`.
inline void WaitForPaint(const PaintCounter& counter, int before) {
    while (counter.painted == before)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace ostrel::bench
