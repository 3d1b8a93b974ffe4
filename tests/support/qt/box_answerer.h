#pragma once
// Answers the program's message boxes in a Qt Test case.

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QTimer>

namespace ostrel::testing {

// Answers the next modal message box with OK, keeping its title and text.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer() {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            title = box->windowTitle();
            text = box->text();
            ++answered;
            box->button(QMessageBox::Ok)->click();
        });
        m_timer.start();
    }
    QString title;
    QString text;
    int answered = 0;

private:
    QTimer m_timer;
};

}  // namespace ostrel::testing
