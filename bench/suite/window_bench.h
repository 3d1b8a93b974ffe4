#pragma once
// What the window benchmarks share: counting the paint events of a widget
// (or of every widget a test names) and waiting for the next one, and a
// scratch directory holding their settings (toggle, momentary bit 1,
// latched, a group of two, three bits without a mode) and the simulated
// register.

#include <stdlib.h>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTemporaryDir>

#include <functional>

#include "bench/bench_support.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"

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

// Makes `dir` the current directory and the runtime directory (the simulated
// register's) and writes the settings there. Returns false when it cannot.
inline bool EnterWindowBenchDirectory(const QTemporaryDir& dir) {
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return false;
    ::setenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit().constData(), 1);
    WriteSettings(kSettingsFileName,
                  BenchSettings({BitMode::ModeToggle, BitMode::ModeMomentary, BitMode::ModeLatched,
                                 BitMode::ModeSwitch1, BitMode::ModeSwitch1, BitMode::ModeNone,
                                 BitMode::ModeNone, BitMode::ModeNone}));
    return true;
}

}  // namespace ostrel::bench
