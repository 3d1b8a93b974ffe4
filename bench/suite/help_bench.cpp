// F1 to the painted help page, counted in instructions: run under callgrind,
// this zeroes the counts at the key press (program) or as the viewer is made
// (plain) and dumps them at the first paint of the page (the dump's part 1,
// every thread's), so the two starts of the application do not count.
//   program  the program's help viewer: F1 in a window, the page found,
//            read, parsed, shown and painted
//   plain    a plain QTextBrowser of the same size made and shown with the
//            same file (setSource), painted
//
//   help_bench_probe program|plain HELPFILE

#include <valgrind/callgrind.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/error_boundary.h"
#include "ui/help_viewer.h"

namespace {

// Counts the paints of the help window's widgets.
class PaintWatch : public QObject {
public:
    int painted = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window()->objectName() == QLatin1String("helpViewer"))
            ++painted;
        return QObject::eventFilter(watched, event);
    }
};

void WaitForPaint(const PaintWatch& watch) {
    while (watch.painted == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3 || (std::strcmp(argv[1], "program") != 0 && std::strcmp(argv[1], "plain") != 0)) {
        std::fprintf(stderr, "usage: help_bench_probe program|plain HELPFILE\n");
        return 2;
    }
    const QFileInfo file(QString::fromLocal8Bit(argv[2]));
    PaintWatch watch;
    app.installEventFilter(&watch);
    if (std::strcmp(argv[1], "plain") == 0) {
        CALLGRIND_ZERO_STATS;
        auto* browser = new QTextBrowser;
        browser->setObjectName(QStringLiteral("helpViewer"));
        browser->resize(620, 520);
        browser->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
        browser->show();
        WaitForPaint(watch);
        CALLGRIND_DUMP_STATS;
        delete browser;
        return 0;
    }
    ostrel::ErrorBoundary boundary;
    ostrel::HelpViewer viewer(boundary, {file.absolutePath().toStdString()});
    QWidget window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    CALLGRIND_ZERO_STATS;
    QTest::keyClick(&window, Qt::Key_F1);
    WaitForPaint(watch);
    CALLGRIND_DUMP_STATS;
    return 0;
}
