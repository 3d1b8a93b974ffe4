#include "ui/error_boundary.h"

#include <QMessageBox>
#include <QPointer>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace ostrel {

void ExecOstrelMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    if (parent == nullptr) {
        QMessageBox box(icon, QStringLiteral("Ostrel"), text, QMessageBox::Ok);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        return;
    }
    // The parent owns the box; it deletes itself once answered, and goes
    // with the parent should that close first.
    QPointer<QMessageBox> box =
        new QMessageBox(icon, QStringLiteral("Ostrel"), text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->exec();
}

QString RuntimeErrorText(const RuntimeError& error) {
    return QString::fromStdString(ErrorText(error, ErrorTextForm::Box));
}

void ReportRuntimeErrorAndExit(const RuntimeError& error) {
    WriteRuntimeErrorLine(error, stderr);
    try {
        ExecOstrelMessageBox(nullptr, QMessageBox::Critical, RuntimeErrorText(error));
    } catch (...) {
        // No box (no memory for it): the line on standard error has said it.
    }
    // No destructors: the program ends here, as it is, with its lines as they are.
    std::fflush(nullptr);
    std::_Exit(1);
}

namespace {

// On X11, Qt puts the window's pixels through a shared-memory segment and,
// before painting a region the X server may still be reading, waits a round
// trip to the server. An indicator repainted at every remote click paints the
// same region each time, so every click waited for the X server. The window is
// small: its pixels go in the requests themselves, which never waits. Read
// once, when the application connects to the display; a value set in the
// environment is left as it is, and the variable is taken away again
// afterwards so that no program started from here inherits it.
constexpr char kNoSharedMemory[] = "QT_XCB_NO_MITSHM";

bool s_noSharedMemorySetHere = false;

int& WithoutSharedMemoryPixels(int& argc) {
    s_noSharedMemorySetHere = !qEnvironmentVariableIsSet(kNoSharedMemory);
    if (s_noSharedMemorySetHere)
        qputenv(kNoSharedMemory, "1");
    return argc;
}

}  // namespace

GuardedApplication::GuardedApplication(int& argc, char** argv)
    : QApplication(WithoutSharedMemoryPixels(argc), argv) {
    if (s_noSharedMemorySetHere)
        qunsetenv(kNoSharedMemory);
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    return DeliverGuarded(m_boundary, ReportRuntimeErrorAndExit,
                          [&] { return QApplication::notify(receiver, event); });
}

}  // namespace ostrel
