// The ostrel program exactly as app/main.cpp starts it, closed by the user
// as soon as its main window has painted: one whole start-up, first paint
// and close, for valgrind. An application event filter closes every window
// after the first paint; the program then ends as it does when its last
// window closes.

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <QWidget>

#include "app/program.h"

namespace ostrel::testing {

namespace {

class CloseAfterFirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType() &&
            qobject_cast<QMainWindow*>(static_cast<QWidget*>(watched)->window()) != nullptr) {
            m_seen = true;
            QTimer::singleShot(0, [] { QApplication::closeAllWindows(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

}  // namespace

int ProbeMain(int argc, char** argv) {
    QApplication app(argc, argv);
    CloseAfterFirstPaint closer;
    app.installEventFilter(&closer);
    return ostrel::RunProgram();
}

}  // namespace ostrel::testing

int main(int argc, char** argv) {
    return ostrel::testing::ProbeMain(argc, argv);
}
