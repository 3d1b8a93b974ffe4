#include "ui/error_boundary.h"

#include <QMessageBox>
#include <QPointer>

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

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    return DeliverGuarded(m_boundary, ReportRuntimeErrorAndExit,
                          [&] { return QApplication::notify(receiver, event); });
}

}  // namespace ostrel
