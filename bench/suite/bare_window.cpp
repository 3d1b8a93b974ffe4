// The yardstick for the program's launch: a bare Qt main window with the
// same widget tree as Ostrel's main window (File and ? menus with their four
// items; a client widget holding 8 round indicators, 8 buttons, 8 labels and
// 8 picture boxes, the last two of each hidden), shown and activated the
// same way, ending at its first paint (first_paint.h).

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>

#include "bench/suite/first_paint.h"

namespace {

class Circle : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ostrel::bench::FirstPaintExit firstPaint;
    app.installEventFilter(&firstPaint);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("SetUp"));
    file->addAction(QStringLiteral("Exit"));
    QMenu* info = window.menuBar()->addMenu(QStringLiteral("?"));
    info->addAction(QStringLiteral("Help"));
    info->addAction(QStringLiteral("About"));

    auto* client = new QWidget(&window);
    client->setFixedSize(342, 86);
    window.setCentralWidget(client);
    for (int i = 0; i < 8; ++i) {
        const int left = 8 + 56 * i;
        auto* circle = new Circle(client);
        circle->setGeometry(left + 16, 8, 17, 9);
        auto* button = new QPushButton(QStringLiteral("None"), client);
        button->setGeometry(left, 24, 49, 25);
        auto* label = new QLabel(client);
        label->setGeometry(left, 56, 49, 17);
        label->hide();
        auto* picture = new QLabel(client);
        picture->setGeometry(left, 56, 47, 25);
        picture->hide();
        if (i >= 6) {
            circle->hide();
            button->hide();
        }
    }
    window.show();
    window.activateWindow();
    return app.exec();
}
