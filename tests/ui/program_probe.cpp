// The program as built (RunProgram) with a stand-in user, for the program
// tests. Whatever modal message box comes up is printed to stdout
// ("<title>\n<text>\n") and answered with OK. Modes, by argument:
//   (none)                       just the program
//   close-main-with-help-open    once Main is up: ? > Help, then close Main
//   about-round-trip <ostrel.cfg>
//       runs in a fresh directory with that settings file; once Main is the
//       active window: click bit 0 (a toggle), ? > About, Close in About, and
//       wait for Main to be active again with bit 0 dropped by the start-up;
//       then end with status 0. Meant for a real X server without a window
//       manager, where nothing but the program hands the activation back.
// A stand-in that gets stuck ends the program with status 3 and says where.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/program.h"
#include "app/x11_pixels.h"
#include "ui/error_boundary.h"
#include "ui/indicator_light.h"
#include "ui/main_window.h"

namespace ostrel::testing {

namespace {

QWidget* TopLevel(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    }
    return nullptr;
}

bool IsActive(QWidget* w) {
    return w != nullptr && QGuiApplication::focusWindow() == w->windowHandle();
}

bool LightOn(QWidget* main, int bit) {
    auto* light = main->findChild<ostrel::IndicatorLight*>(QStringLiteral("shLED%1").arg(bit));
    return light != nullptr && light->isOn();
}

void Say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

}  // namespace

int ProbeMain(int argc, char** argv) {
    std::optional<ostrel::PixelsInRequests> pixels(std::in_place);  // as the program starts
    ostrel::GuardedApplication app(argc, argv);
    pixels.reset();
    const QStringList args = app.arguments();
    const QString mode = args.value(1);

    std::unique_ptr<QTemporaryDir> dir;
    if (mode == QStringLiteral("about-round-trip")) {
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid() ||
            !QFile::copy(args.value(2), dir->filePath(QStringLiteral("ostrel.cfg")))) {
            Say("cannot prepare the directory");
            return 2;
        }
        QDir::setCurrent(dir->path());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir->path()));
    }

    int step = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::printf("%s\n%s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
            std::fflush(stdout);
            box->button(QMessageBox::Ok)->click();
            return;
        }
        QWidget* main = TopLevel("Main");
        if (mode == QStringLiteral("close-main-with-help-open") && main != nullptr) {
            user.stop();
            main->findChild<QAction*>(QStringLiteral("xHelp"))->trigger();
            Say("help open");
            main->close();
        } else if (mode == QStringLiteral("about-round-trip")) {
            QWidget* about = TopLevel("About");
            if (step == 0 && IsActive(main)) {
                main->findChild<QPushButton*>(QStringLiteral("cmdBit0"))->click();
                Say(LightOn(main, 0) ? "bit 0 on" : "bit 0 did not come on");
                main->findChild<QAction*>(QStringLiteral("xAbout"))->trigger();
                step = 1;
            } else if (step == 1 && IsActive(about)) {
                Say("about active");
                about->findChild<QPushButton*>(QStringLiteral("cmdClose"))->click();
                step = 2;
            } else if (step == 2 && IsActive(main) && !LightOn(main, 0)) {
                Say("main active again, bit 0 dropped");
                user.stop();
                QCoreApplication::exit(0);
            }
        }
    });
    user.start(10);
    QTimer::singleShot(30000, [&step] {
        std::printf("stuck at step %d\n", step);
        std::fflush(stdout);
        std::_Exit(3);
    });
    return ostrel::RunProgram();
}

}  // namespace ostrel::testing

int main(int argc, char** argv) {
    return ostrel::testing::ProbeMain(argc, argv);
}
