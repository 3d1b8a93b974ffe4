#include "ui/main/program_windows.h"

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace ostrel {

namespace {

// Watches the secondary windows and hands the activation back to Main when
// one of them is closed or hidden by the program (not when it is minimised).
class WindowWatcher : public QObject {
public:
    QPointer<QWidget> main;
    QList<QPointer<QWidget>> secondary;

    void HandBack() {
        // Queued: the closing window finishes closing first, and the window
        // manager (if there is one) gets its say before the program's.
        QWidget* target = main.data();
        if (target == nullptr)
            return;
        QTimer::singleShot(0, target, [target] {
            if (target->isVisible() && !target->isMinimized()) {
                target->raise();
                target->activateWindow();
            }
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && !event->spontaneous())
            HandBack();
        return QObject::eventFilter(watched, event);
    }
};

WindowWatcher& Watcher() {
    static auto* watcher = new WindowWatcher;  // lives as long as the program
    return *watcher;
}

}  // namespace

void RegisterSecondaryWindow(QWidget* window) {
    WindowWatcher& watcher = Watcher();
    watcher.secondary.removeAll(QPointer<QWidget>());
    watcher.secondary.append(window);
    window->installEventFilter(&watcher);
    QObject::connect(window, &QObject::destroyed, &watcher, [&watcher] {
        watcher.secondary.removeAll(QPointer<QWidget>());
        watcher.HandBack();
    });
}

void RegisterMainWindow(QWidget* window) {
    Watcher().main = window;
}

bool IsSecondaryWindow(const QWidget* widget) {
    if (widget == nullptr)
        return false;
    const QWidget* top = widget->window();
    for (const QPointer<QWidget>& w : Watcher().secondary) {
        if (w.data() == top)
            return true;
    }
    return false;
}

}  // namespace ostrel
