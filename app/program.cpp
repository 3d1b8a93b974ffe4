#include "app/program.h"

#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <QTimer>

#include <cstdlib>
#include <utility>

#include "base/runtime_error.h"
#include "core/outside_end.h"
#include "settings/settings_location.h"
#include "settings/settings_reader.h"
#include "ui/fonts.h"
#include "ui/main_window.h"
#include "ui/program_icon.h"
#include "ui/program_style.h"

namespace ostrel {

namespace {

// The options' help directories, or the settings file's own by default.
std::vector<std::string> HelpDirectoriesOf(const ProgramOptions& options) {
    return options.helpDirectories.empty() ? HelpDirectories(options.settingsPath, {})
                                           : options.helpDirectories;
}

// Calls `then` once, from the event loop, right after the first paint event of
// `widget` has been handled, or after a second if none comes.
class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(QWidget& widget, std::function<void()> then)
        : m_widget(&widget), m_then(std::move(then)) {
        widget.installEventFilter(this);
        QTimer::singleShot(1000, this, [this] { Fire(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_widget && event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, [this] { Fire(); });
        return false;
    }

private:
    void Fire() {
        if (m_fired)
            return;
        m_fired = true;
        if (m_widget)
            m_widget->removeEventFilter(this);
        m_then();
        deleteLater();
    }

    QPointer<QWidget> m_widget;
    std::function<void()> m_then;
    bool m_fired = false;
};

}  // namespace

Program::Program(ProgramOptions options, PortMaker makePort, QObject* parent) : QObject(parent) {
    if (auto* app = qobject_cast<GuardedApplication*>(QCoreApplication::instance()))
        app->setErrorBoundary(&m_boundary);
    UseProgramStyle();
    m_help = std::make_unique<HelpViewer>(m_boundary, HelpDirectoriesOf(options));
    m_core = std::make_unique<ProgramCore>(std::move(options), std::move(makePort), m_boundary);
    m_main = std::make_unique<MainWindow>(*m_core, static_cast<ProgramActions&>(*this), m_boundary,
                                          m_windows, m_fonts);
    m_windows.setMainWindow(m_main.get());
    m_core->AttachView(m_main.get());
    connect(m_core.get(), &ProgramCore::startedUp, this,
            [this] { m_main->ShowPort(m_core->portDescription()); });
    connect(m_core.get(), &ProgramCore::outputsChanged, this, &Program::outputsChanged);
    // A caller over the bus waits for the reply, which leaves after the
    // action; the window can show it a moment later.
    connect(m_core.get(), &ProgramCore::busActionStarting, m_main.get(),
            &MainWindow::HoldIndicators);
    m_core->SetBringToFront([this] { RaiseMainWindow(); });
}

Program::~Program() {
    if (auto* app = qobject_cast<GuardedApplication*>(QCoreApplication::instance()))
        app->setErrorBoundary(nullptr);
    delete m_setUp.data();
    delete m_about.data();
    m_core->AttachView(nullptr);
    m_core.reset();  // lets go of the port and the bus; the lines keep their levels
    m_main.reset();
    m_help.reset();
}

bool Program::Start() {
    if (!m_boundary.Run([this] { StartUp(); }))
        return false;
    m_main->show();
    m_main->activateWindow();
    // What the first look does not need waits until the window is on screen
    // (its first paint, or a second): the window icon, whose theme lookup
    // reads the icon theme's index and whose pictures go to the window system
    // at every size, and joining the session bus, a few milliseconds of
    // round trips.
    auto* firstPaint = new FirstPaintWatch(*m_main, [this] {
        QApplication::setWindowIcon(ProgramIcon());
        m_core->PublishControls();
    });
    firstPaint->setParent(this);
    return true;
}

int Program::Run() {
    try {
        // Ended from outside: a signal ends the program as closing Main does
        // (status 0); a lost display still lets a held bit go first.
        OutsideEnd outside([this] {
            if (!m_boundary.isReporting())
                m_main->Unload();
        });
        connect(&outside, &OutsideEnd::endRequested, this, [this] {
            if (m_boundary.isReporting())
                std::_Exit(1);  // ending already, as the report would, lines as they are
            m_main->Unload();
            QCoreApplication::exit(0);
        });
        if (!Start())
            return 1;
        const int status = QApplication::exec();
        // Ended with the event loop (File > Exit): nothing held stays up.
        if (!m_boundary.isReporting())
            m_boundary.Run([this] { ReleaseHeldBits(); });
        return status;
    } catch (...) {
        m_boundary.Report(ErrorFromCurrentException());
        return 1;
    }
}

void Program::RaiseMainWindow() {
    if (m_main->isMinimized())
        m_main->showNormal();
    m_main->show();
    m_main->raise();
    m_main->activateWindow();
}

void Program::OpenSetUp() {
    if (m_setUp && !m_setUp->isHidden()) {
        if (m_setUp->isMinimized())
            m_setUp->showNormal();
        m_setUp->raise();
        m_setUp->activateWindow();
        return;
    }
    SetUpWindow* window = nullptr;
    const bool loaded = m_boundary.Run([&] {
        window = new SetUpWindow(ReadSettingsForSetUp(options().settingsPath),
                                 SetUpWindow::SaveTo(options().settingsPath), m_boundary, m_fonts);
    });
    if (!loaded)
        return;
    m_windows.AddSecondaryWindow(window);
    m_setUp = window;
    window->show();
    // The program activates it itself: without a window manager nothing else
    // gives it the keyboard, and F1 would answer for the main window.
    window->raise();
    window->activateWindow();
}

void Program::OpenAbout() {
    if (!m_about) {
        m_about = new AboutWindow(m_fonts);
        m_windows.AddSecondaryWindow(m_about);
    }
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void Program::OpenHelp() {
    m_help->Show(QString::fromLatin1(kHelpMenuFileName), 0);
}

int RunProgram(ProgramOptions options) {
    try {
        Program program(std::move(options));
        return program.Run();
    } catch (...) {
        EndOnSignals(1);  // the signals are held, and no event loop will take them
        ReportRuntimeErrorAndExit(ErrorFromCurrentException());
    }
}

}  // namespace ostrel
