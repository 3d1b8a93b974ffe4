// The setup window of the program as built, on a real X server without a
// window manager, with a stand-in user who types and clicks through the X
// server itself (xdotool), so that the focus moves as it does for a user:
// each list is given an item's exact name by typing and then left as a user
// leaves it (Tab, Enter and a click elsewhere, a click on Confirm). The lists
// must show no selection afterwards, and Confirm must save them so: "632"
// for the port, -1 for the mode and the style. It runs in the current
// directory, writing its own settings (port 888, style 0, bit 0 toggle).
// Success ends with status 0 and says what it saw; a failed check says
// "FAIL: ..." and ends with 1; a stand-in that gets stuck ends the process
// with status 3 after 40 s.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "app/program.h"
#include "ui/error_boundary.h"
#include "ui/main_window.h"
#include "ui/setup_window.h"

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

// A click of the first mouse button in the middle of `w`.
void ClickOn(QWidget* w) {
    const QPoint p = w->mapToGlobal(w->rect().center());
    Xdo({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
         QStringLiteral("click"), QStringLiteral("1")});
}

// Everything in the focused field replaced by `text`, typed key by key.
void TypeOver(const QString& text) {
    Xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

bool IsActive(const QWidget* w) {
    return w != nullptr && w->windowHandle() != nullptr &&
           QGuiApplication::focusWindow() == w->windowHandle();
}

bool HasFocus(const QComboBox* box) {
    return box != nullptr && (box->hasFocus() || box->lineEdit()->hasFocus());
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
    for (int bit = 0; bit < 8; ++bit)
        bytes += QByteArray(bit == 0 ? " 1 " : " 0 ") + "\r\nB" + QByteArray::number(bit) + "\r\n";
    file.write(bytes);
}

// The file's line `number` (from 1), without its line end.
QByteArray SavedLine(int number) {
    QFile file(QStringLiteral("ostrel.cfg"));
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read ostrel.cfg"));
    return file.readAll().split('\n').value(number - 1).trimmed();
}

// A typed list that must show no selection, with the text as typed.
void ExpectUnselected(const QComboBox* box, const QString& typed, const QString& how) {
    if (box->currentIndex() != -1 || box->currentText() != typed) {
        Fail(QStringLiteral("%1: \"%2\" typed and %3 selects item %4 (\"%5\")")
                 .arg(box->objectName(), typed, how)
                 .arg(box->currentIndex())
                 .arg(box->currentText()));
    }
    Say(QStringLiteral("%1: \"%2\" typed and %3, no selection").arg(box->objectName(), typed, how));
}

}  // namespace

int ProbeMain(int argc, char** argv) {
    ostrel::GuardedApplication app(argc, argv);
    WriteSettings();

    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(40));
        std::printf("stuck at step %d\n", g_step.load());
        std::fflush(stdout);
        std::_Exit(3);
    }).detach();

    ostrel::Program program{ostrel::ProgramOptions{}};
    ostrel::MainWindow& main = program.mainWindow();
    auto setUp = [&program] { return program.setUpWindow(); };
    auto box = [&setUp](const char* name) {
        return setUp()->findChild<QComboBox*>(QString::fromLatin1(name));
    };

    int ticks = 0;  // of the current step
    // Each step waits until it is ready (and the events of the one before
    // have come, a few ticks), then acts as the user.
    struct Step {
        const char* waitsFor;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"the main window", [&] { return IsActive(&main) && ticks > 5; },
         [&] { main.findChild<QAction*>(QStringLiteral("mSetUp"))->trigger(); }},
        {"the setup window with the focus on cmbSetMode0",
         [&] { return IsActive(setUp()) && HasFocus(box("cmbSetMode0")) && ticks > 5; },
         [&] {
             TypeOver(QStringLiteral("Momentary"));
             Xdo({QStringLiteral("key"), QStringLiteral("Tab")});
         }},
        {"the focus on cmbSetMode1", [&] { return HasFocus(box("cmbSetMode1")) && ticks > 5; },
         [&] {
             ExpectUnselected(box("cmbSetMode0"), QStringLiteral("Momentary"),
                              QStringLiteral("left with Tab"));
             ClickOn(box("cmbSetLPT")->lineEdit());
         }},
        {"the focus on cmbSetLPT", [&] { return HasFocus(box("cmbSetLPT")) && ticks > 5; },
         [&] {
             TypeOver(QStringLiteral("LPT 1"));
             Xdo({QStringLiteral("key"), QStringLiteral("Return")});
         }},
        {"Enter in cmbSetLPT", [&] { return ticks > 10; },
         [&] {
             ExpectUnselected(box("cmbSetLPT"), QStringLiteral("LPT 1"),
                              QStringLiteral("ended with Enter"));
             ClickOn(box("cmbVisMode")->lineEdit());
         }},
        {"the focus on cmbVisMode", [&] { return HasFocus(box("cmbVisMode")) && ticks > 5; },
         [&] {
             ExpectUnselected(box("cmbSetLPT"), QStringLiteral("LPT 1"),
                              QStringLiteral("left for another list with a click"));
             TypeOver(QStringLiteral("Colours"));
         }},
        {"the style typed",
         [&] { return box("cmbVisMode")->currentText() == QStringLiteral("Colours"); },
         [&] { ClickOn(setUp()->findChild<QPushButton*>(QStringLiteral("cmdSave"))); }},
        {"Confirm to close the setup window", [&] { return setUp() == nullptr; },
         [&] {
             const QByteArray port = SavedLine(1);
             const QByteArray style = SavedLine(14);
             const QByteArray mode = SavedLine(15);
             if (port != "632" || style != "-1" || mode != "-1") {
                 Fail(QStringLiteral("saved port %1, style %2, mode of bit 0 %3 (want 632, -1, -1)")
                          .arg(QString::fromLatin1(port), QString::fromLatin1(style),
                               QString::fromLatin1(mode)));
             }
             Say(QStringLiteral("Confirm by a click saved port 632, style -1, mode of bit 0 -1"));
             QCoreApplication::exit(0);
         }},
    };

    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        ++ticks;
        if (auto* message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            Fail(QStringLiteral("a message: ") + message->text());
        const Step& step = steps[g_step];
        if (!step.ready())
            return;
        step.act();
        ticks = 0;
        if (g_step + 1 < static_cast<int>(std::size(steps)))
            ++g_step;
        else
            user.stop();
    });
    user.start(20);
    return program.Run();
}

}  // namespace ostrel::testing

int main(int argc, char** argv) {
    return ostrel::testing::ProbeMain(argc, argv);
}
