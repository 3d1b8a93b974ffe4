#pragma once
// Ends a benchmarked launch at its first painted main window: once the first
// paint event of a QMainWindow (or a widget in one) has been handled and the
// event loop comes round again, prints "first-paint" on stdout and ends the
// process at once, so that neither teardown nor the rest of the session is
// measured.

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace ostrel::bench {

class FirstPaintExit : public QObject {
public:
    explicit FirstPaintExit(QObject* parent = nullptr) : QObject(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType() &&
            qobject_cast<QMainWindow*>(static_cast<QWidget*>(watched)->window()) != nullptr) {
            m_seen = true;
            // After the whole window's paint and flush, which happen in this
            // same event.
            QTimer::singleShot(0, [] {
                std::fputs("first-paint\n", stdout);
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

}  // namespace ostrel::bench
