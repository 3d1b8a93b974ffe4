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
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "app/program.h"
#include "app/x11_pixels.h"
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

// What the stand-in user works with: the program, its main window, and what
// it has seen so far.
struct Probe {
    QStringList arguments;
    Program& program;
    MainWindow& main;
    QTimer& user;
    int ticks = 0;  // of the current step
    int presses = 0;
    int clicks = 0;
    bool boxAnswered = false;

    BitButton* bit(int i) const {
        return main.findChild<BitButton*>(QStringLiteral("cmdBit%1").arg(i));
    }
    bool lit(int i) const {
        return main.findChild<IndicatorLight*>(QStringLiteral("shLED%1").arg(i))->isOn();
    }
    void Trigger(const char* action) const {
        main.findChild<QAction*>(QLatin1String(action))->trigger();
    }
};

// One step of the stand-in user: once `ready` holds (it may end the run with
// a failed check), `act` runs and the next step begins.
struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
};

QStringList Click(QWidget* w) {
    return MoveTo(w) << QStringLiteral("click") << QStringLiteral("1");
}
QStringList MouseDown(QWidget* w) {
    return MoveTo(w) << QStringLiteral("mousedown") << QStringLiteral("1");
}
void Done(const QString& seen) {
    Say(seen);
    QCoreApplication::exit(0);
}

std::vector<Step> HoldSteps(Probe& p) {
    return {
        {[] { return true; }, [&p] { Xdo(Click(p.bit(0))); }},
        {[&p] { return p.lit(0); }, [&p] { Xdo(MouseDown(p.bit(1))); }},
        {[&p] { return p.lit(1); }, [&p] { p.program.core().Press(3, ActionSource::Bus); }},
        {[&p] { return p.lit(3); },
         [&p] {
             Say(QStringLiteral("held"));
             if (p.arguments.value(2) != QStringLiteral("exit"))
                 p.user.stop();
         }},
        {[] { return QFile::exists(QStringLiteral("exit-now")); },
         [&p] {
             p.user.stop();
             p.Trigger("mExit");
         }},
    };
}

std::vector<Step> PressReturnsSteps(Probe& p) {
    return {
        {[] { return true; }, [&p] { Xdo(Click(p.bit(0))); }},
        {[&p] { return p.lit(0); }, [&p] { p.Trigger("xAbout"); }},
        {[&p] { return IsActive(p.program.aboutWindow()); },
         [&p] {
             // Without a window manager every window opens at the top left:
             // put About aside, as a user would, so that Main can be reached.
             p.program.aboutWindow()->move(p.main.frameGeometry().bottomRight() + QPoint(20, 20));
         }},
        {[&p] { return p.ticks > 10; },
         [&p] {
             if (!IsActive(p.program.aboutWindow()))
                 Fail(QStringLiteral("About lost the activation when it moved"));
             Xdo(MouseDown(p.bit(1)));
         }},
        // Main is active again and everything queued has run.
        {[&p] { return IsActive(&p.main) && p.ticks > 25; },
         [&p] {
             if (p.lit(0))
                 Fail(QStringLiteral("no start-up: bit 0 is still on"));
             if (!p.lit(1))
                 Fail(QStringLiteral("the held bit 1 went low: the start-up came after the press"));
             Say(QStringLiteral("start-up first (bit 0 dropped), then the press (bit 1 held)"));
             Xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
         }},
        {[&p] { return !p.lit(1); },
         [] { Done(QStringLiteral("bit 1 low once the button came up")); }},
    };
}

std::vector<Step> SpaceHoldSteps(Probe& p) {
    return {
        {[] { return true; },
         [&p] {
             p.bit(1)->setFocus();
             Xdo({QStringLiteral("keydown"), QStringLiteral("space")});
         }},
        {[&p] {
             if (p.lit(1))
                 Fail(QStringLiteral("Space raised the momentary bit 1"));
             return p.ticks > 60;  // over a second: the keyboard repeats meanwhile
         },
         [] {
             Xdo({QStringLiteral("keyup"), QStringLiteral("space")});
         }},
        {[&p] { return p.ticks > 5; },
         [&p] {
             if (p.lit(1))
                 Fail(QStringLiteral("Space raised the momentary bit 1"));
             if (p.presses != 0)
                 Fail(QStringLiteral("%1 presses for one held Space").arg(p.presses));
             if (p.clicks != 1)
                 Fail(QStringLiteral("%1 clicks for one held Space").arg(p.clicks));
             Done(QStringLiteral("one click and no press for a held Space, bit 1 low throughout"));
         }},
    };
}

std::vector<Step> SetupFocusSteps(Probe& p) {
    return {
        {[] { return true; }, [&p] { p.Trigger("mSetUp"); }},
        {[&p] {
             return IsActive(p.program.setUpWindow()) && QApplication::focusWidget() != nullptr &&
                    QApplication::focusWidget()->objectName() == QStringLiteral("cmbSetMode0");
         },
         [] {
             Say(QStringLiteral("setup active, focus on cmbSetMode0"));
             Xdo({QStringLiteral("key"), QStringLiteral("F1")});
         }},
        {[&p] {
             QTextBrowser* viewer = p.program.helpViewer().window();
             return viewer != nullptr && viewer->isVisible() && p.ticks > 10;
         },
         [&p] {
             if (p.program.helpViewer().window()->verticalScrollBar()->value() == 0)
                 Fail(QStringLiteral("F1 opened the help at its contents"));
             Done(QStringLiteral("F1 opened the help at the mode boxes' context"));
         }},
    };
}

std::vector<Step> HelpFifoSteps(Probe& p) {
    return {
        {[] { return true; }, [&p] { Xdo(MouseDown(p.bit(1))); }},
        {[&p] { return p.lit(1); },
         [] {
             Xdo({QStringLiteral("key"), QStringLiteral("F1")});
         }},
        {[&p] { return p.boxAnswered; },
         [] {
             Xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
         }},
        {[&p] { return p.ticks > 10; },
         [&p] {
             if (p.lit(1))
                 Fail(QStringLiteral("bit 1 is still high"));
             Xdo(Click(p.bit(0)));
         }},
        {[&p] { return p.lit(0); },
         [] { Done(QStringLiteral("the window went on: bit 1 let go, bit 0 clicked")); }},
    };
}

// The modes, each its stand-in user's steps in order.
const std::map<QString, std::vector<Step> (*)(Probe&)> kModes = {
    {QStringLiteral("hold"), HoldSteps},
    {QStringLiteral("press-returns"), PressReturnsSteps},
    {QStringLiteral("space-hold"), SpaceHoldSteps},
    {QStringLiteral("setup-focus"), SetupFocusSteps},
    {QStringLiteral("help-fifo"), HelpFifoSteps},
};

}  // namespace

int ProbeMain(int argc, char** argv) {
    std::optional<PixelsInRequests> pixels(std::in_place);  // as the program starts
    GuardedApplication app(argc, argv);
    pixels.reset();
    const QString mode = app.arguments().value(1);
    const auto steps = kModes.find(mode);
    if (steps == kModes.end())
        Fail(QStringLiteral("no mode \"%1\"").arg(mode));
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

    Program program{ProgramOptions{}};
    QTimer user;
    Probe p{app.arguments(), program, program.mainWindow(), user};
    QObject::connect(p.bit(1), &BitButton::bitPressed, [&p] { ++p.presses; });
    QObject::connect(p.bit(1), &QPushButton::clicked, [&p] { ++p.clicks; });
    const std::vector<Step> userSteps = steps->second(p);

    QObject::connect(&user, &QTimer::timeout, [&] {
        ++p.ticks;
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            Say(box->windowTitle() + QStringLiteral("\n") + box->text());
            box->button(QMessageBox::Ok)->click();
            p.boxAnswered = true;
            return;
        }
        // Step 0 waits for the main window to be active; step n runs row n - 1.
        const int step = g_step;
        const bool ready = step == 0 ? IsActive(&p.main) && p.ticks > 5
                           : static_cast<std::size_t>(step) <= userSteps.size()
                               ? userSteps[static_cast<std::size_t>(step) - 1].ready()
                               : false;
        if (!ready)
            return;
        if (step > 0)
            userSteps[static_cast<std::size_t>(step) - 1].act();
        ++g_step;
        p.ticks = 0;
    });
    user.start(20);
    return program.Run();
}

}  // namespace ostrel::testing

int main(int argc, char** argv) {
    return ostrel::testing::ProbeMain(argc, argv);
}
