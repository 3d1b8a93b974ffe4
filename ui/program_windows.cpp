#include "ui/program_windows.h"

#include <QEvent>
#include <QTimer>

namespace ostrel {

ProgramWindows::ProgramWindows(QObject* parent) : QObject(parent) {}

void ProgramWindows::setMainWindow(QWidget* window) {
    m_main = window;
}

void ProgramWindows::AddSecondaryWindow(QWidget* window) {
    m_secondary.removeAll(QPointer<QWidget>());
    m_secondary.append(window);
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this] {
        m_secondary.removeAll(QPointer<QWidget>());
        HandBack();
    });
}

bool ProgramWindows::IsSecondaryWindow(const QWidget* widget) const {
    if (widget == nullptr)
        return false;
    const QWidget* top = widget->window();
    for (const QPointer<QWidget>& w : m_secondary) {
        if (w.data() == top)
            return true;
    }
    return false;
}

bool ProgramWindows::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && !event->spontaneous())
        HandBack();
    return QObject::eventFilter(watched, event);
}

void ProgramWindows::HandBack() {
    // Queued: the closing window finishes closing first, and the window
    // manager (if there is one) gets its say before the program's.
    QWidget* target = m_main.data();
    if (target == nullptr)
        return;
    QTimer::singleShot(0, target, [target] {
        if (target->isVisible() && !target->isMinimized()) {
            target->raise();
            target->activateWindow();
        }
    });
}

}  // namespace ostrel
