// The program as built (the program object and its event loop) on a real X
// server without a window manager, with a stand-in user who acts through the
// X server itself (xdotool), so that the events arrive in the order and form
// X gives them. It runs in the current directory, writing its own settings:
// bit 0 toggle, bit 1 momentary, bit 2 latched. Message boxes are printed
// ("<title>\n<text>\n") and answered with OK. Bit 3 is momentary too. Modes:
//   hold           click bit 0, hold the mouse button down on bit 1, press
//                  bit 3 as a Press over the control interface does (through
//                  the program, no button), say "held" and wait to be ended
//                  from outside ("hold exit": File > Exit once the file
//                  exit-now appears)
//   press-returns  click bit 0, open About, then press bit 1 in Main: the
//                  start-up must come first (bit 0 drops), the press after it
//                  (bit 1 stays high until the button comes up)
//   space-hold     hold Space on the momentary bit 1 for a second of key
//                  repeats: a keyboard activation is a click only, so the
//                  line stays low throughout, no press, one click once
//                  Space is up
//   setup-focus    File > SetUp: the setup window becomes active with the
//                  focus on cmbSetMode0, and F1 opens the help at its context
//   help-fifo      OSTREL.HLP is a FIFO: F1 with bit 1 held gives a message
//                  and the window goes on (the hold ends, the next click works);
//                  a frozen window is stuck
// Success ends with status 0 and says what it saw; a failed check says
// "FAIL: ..." and ends with 1; a stand-in that gets stuck (or a frozen
// window) ends the process with status 3 after 40 s.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/program.h"
#include "ui/bit_button.h"
#include "ui/error_boundary.h"
#include "ui/indicator_light.h"
#include "ui/main_window.h"

namespace ostrel::testing {

namespace {

std::atomic<int> g_step{0};

void Say(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

[[noreturn]] void Fail(const QString& why) {
    Say(QStringLiteral("FAIL: ") + why);
    std::_Exit(1);
}

void Xdo(const QStringList& args) {
    if (QProcess::execute(QStringLiteral("xdotool"), args) != 0)
        Fail(QStringLiteral("xdotool ") + args.join(QLatin1Char(' ')));
}

QStringList MoveTo(QWidget* w) {
    const QPoint p = w->mapToGlobal(w->rect().center());
    return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
}

bool IsActive(const QWidget* w) {
    return w != nullptr && w->windowHandle() != nullptr &&
           QGuiApplication::focusWindow() == w->windowHandle();
}

void WriteSettings() {
    QFile file(QStringLiteral("ostrel.cfg"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Fail(QStringLiteral("cannot write ostrel.cfg"));
    QByteArray bytes = "888\r\n";
    for (const char* name : {"None", "Toggle", "Momentary", "Latched", "Switch 1", "Switch 2",
                             "Switch 3", "Switch 4", "Plain", "Mode names", "Pictures", "Colours"})
        bytes += QByteArray(name) + "\r\n";
    bytes += " 0 \r\n";
    const char* modes[] = {" 1 ", " 2 ", " 3 ", " 2 ", " 0 ", " 0 ", " 0 ", " 0 "};
    for (int bit = 0; bit < 8; ++bit)
        bytes += QByteArray(modes[bit]) + "\r\nB" + QByteArray::number(bit) + "\r\n";
    file.write(bytes);
}

}  // namespace

int ProbeMain(int argc, char** argv) {
    ostrel::GuardedApplication app(argc, argv);
    const QString mode = app.arguments().value(1);
    WriteSettings();
    if (mode == QStringLiteral("help-fifo") && ::mkfifo("OSTREL.HLP", 0600) != 0)
        Fail(QStringLiteral("cannot make the FIFO"));
    if (mode == QStringLiteral("setup-focus") &&
        !QFile::copy(app.arguments().value(2), QStringLiteral("ostrel.hlp")))
        Fail(QStringLiteral("cannot copy the help file"));

    // A watchdog of its own thread: it also catches a window that freezes.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(40));
        std::printf("stuck at step %d\n", g_step.load());
        std::fflush(stdout);
        std::_Exit(3);
    }).detach();

    ostrel::Program program{ostrel::ProgramOptions{}};
    ostrel::MainWindow& main = program.mainWindow();
    auto bit = [&main](int i) {
        return main.findChild<ostrel::BitButton*>(QStringLiteral("cmdBit%1").arg(i));
    };
    auto lit = [&main](int i) {
        return main.findChild<ostrel::IndicatorLight*>(QStringLiteral("shLED%1").arg(i))->isOn();
    };
    int presses = 0;
    int clicks = 0;
    QObject::connect(bit(1), &ostrel::BitButton::bitPressed, [&presses] { ++presses; });
    QObject::connect(bit(1), &QPushButton::clicked, [&clicks] { ++clicks; });

    int ticks = 0;  // of the current step
    bool boxAnswered = false;
    QTimer user;
    auto next = [&ticks] {
        ++g_step;
        ticks = 0;
    };
    QObject::connect(&user, &QTimer::timeout, [&] {
        ++ticks;
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            Say(box->windowTitle() + QStringLiteral("\n") + box->text());
            box->button(QMessageBox::Ok)->click();
            boxAnswered = true;
            return;
        }
        const int step = g_step;
        if (step == 0) {
            if (IsActive(&main) && ticks > 5)
                next();
            return;
        }
        if (mode == QStringLiteral("hold")) {
            if (step == 1) {
                Xdo(MoveTo(bit(0)) << QStringLiteral("click") << QStringLiteral("1"));
                next();
            } else if (step == 2 && lit(0)) {
                Xdo(MoveTo(bit(1)) << QStringLiteral("mousedown") << QStringLiteral("1"));
                next();
            } else if (step == 3 && lit(1)) {
                program.Press(3, ostrel::ActionSource::Bus);
                next();
            } else if (step == 4 && lit(3)) {
                Say(QStringLiteral("held"));
                if (app.arguments().value(2) != QStringLiteral("exit"))
                    user.stop();
                next();
            } else if (step == 5 && QFile::exists(QStringLiteral("exit-now"))) {
                user.stop();
                main.findChild<QAction*>(QStringLiteral("mExit"))->trigger();
            }
        } else if (mode == QStringLiteral("press-returns")) {
            if (step == 1) {
                Xdo(MoveTo(bit(0)) << QStringLiteral("click") << QStringLiteral("1"));
                next();
            } else if (step == 2 && lit(0)) {
                main.findChild<QAction*>(QStringLiteral("xAbout"))->trigger();
                next();
            } else if (step == 3 && IsActive(program.aboutWindow())) {
                // Without a window manager every window opens at the top left:
                // put About aside, as a user would, so that Main can be reached.
                program.aboutWindow()->move(main.frameGeometry().bottomRight() + QPoint(20, 20));
                next();
            } else if (step == 4 && ticks > 10) {
                if (!IsActive(program.aboutWindow()))
                    Fail(QStringLiteral("About lost the activation when it moved"));
                Xdo(MoveTo(bit(1)) << QStringLiteral("mousedown") << QStringLiteral("1"));
                next();
            } else if (step == 5 && IsActive(&main) && ticks > 25) {
                // Main is active again and everything queued has run.
                if (lit(0))
                    Fail(QStringLiteral("no start-up: bit 0 is still on"));
                if (!lit(1))
                    Fail(QStringLiteral(
                        "the held bit 1 went low: the start-up came after the press"));
                Say(QStringLiteral("start-up first (bit 0 dropped), then the press (bit 1 held)"));
                Xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
                next();
            } else if (step == 6 && !lit(1)) {
                Say(QStringLiteral("bit 1 low once the button came up"));
                QCoreApplication::exit(0);
            }
        } else if (mode == QStringLiteral("space-hold")) {
            if (step == 1) {
                bit(1)->setFocus();
                Xdo({QStringLiteral("keydown"), QStringLiteral("space")});
                next();
            } else if (step == 2) {
                if (lit(1))
                    Fail(QStringLiteral("Space raised the momentary bit 1"));
                if (ticks > 60) {  // over a second: the keyboard repeats meanwhile
                    Xdo({QStringLiteral("keyup"), QStringLiteral("space")});
                    next();
                }
            } else if (step == 3 && ticks > 5) {
                if (lit(1))
                    Fail(QStringLiteral("Space raised the momentary bit 1"));
                if (presses != 0)
                    Fail(QStringLiteral("%1 presses for one held Space").arg(presses));
                if (clicks != 1)
                    Fail(QStringLiteral("%1 clicks for one held Space").arg(clicks));
                Say(QStringLiteral(
                    "one click and no press for a held Space, bit 1 low throughout"));
                QCoreApplication::exit(0);
            }
        } else if (mode == QStringLiteral("setup-focus")) {
            if (step == 1) {
                main.findChild<QAction*>(QStringLiteral("mSetUp"))->trigger();
                next();
            } else if (step == 2 && IsActive(program.setUpWindow()) &&
                       QApplication::focusWidget() != nullptr &&
                       QApplication::focusWidget()->objectName() == QStringLiteral("cmbSetMode0")) {
                Say(QStringLiteral("setup active, focus on cmbSetMode0"));
                Xdo({QStringLiteral("key"), QStringLiteral("F1")});
                next();
            } else if (step == 3) {
                QTextBrowser* viewer = program.helpViewer().window();
                if (viewer != nullptr && viewer->isVisible() && ticks > 10) {
                    if (viewer->verticalScrollBar()->value() == 0)
                        Fail(QStringLiteral("F1 opened the help at its contents"));
                    Say(QStringLiteral("F1 opened the help at the mode boxes' context"));
                    QCoreApplication::exit(0);
                }
            }
        } else if (mode == QStringLiteral("help-fifo")) {
            if (step == 1) {
                Xdo(MoveTo(bit(1)) << QStringLiteral("mousedown") << QStringLiteral("1"));
                next();
            } else if (step == 2 && lit(1)) {
                Xdo({QStringLiteral("key"), QStringLiteral("F1")});
                next();
            } else if (step == 3 && boxAnswered) {
                Xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
                next();
            } else if (step == 4 && ticks > 10) {
                if (lit(1))
                    Fail(QStringLiteral("bit 1 is still high"));
                Xdo(MoveTo(bit(0)) << QStringLiteral("click") << QStringLiteral("1"));
                next();
            } else if (step == 5 && lit(0)) {
                Say(QStringLiteral("the window went on: bit 1 let go, bit 0 clicked"));
                QCoreApplication::exit(0);
            }
        }
    });
    user.start(20);
    return program.Run();
}

}  // namespace ostrel::testing

int main(int argc, char** argv) {
    return ostrel::testing::ProbeMain(argc, argv);
}
