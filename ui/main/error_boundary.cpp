#include "ui/main/error_boundary.h"

#include <QMessageBox>
#include <QPointer>

#include <cstdio>
#include <cstdlib>
#include <utility>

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
    QString text = QStringLiteral("Run-time error '%1':\n\n%2")
                       .arg(error.number())
                       .arg(QString::fromUtf8(error.description().data(),
                                              static_cast<qsizetype>(error.description().size())));
    if (!error.detail().empty())
        text += QStringLiteral("\n\n") + QString::fromStdString(error.detail());
    return text;
}

void ReportRuntimeErrorAndExit(const RuntimeError& error) {
    ExecOstrelMessageBox(nullptr, QMessageBox::Critical, RuntimeErrorText(error));
    // No destructors: the program ends here, as it is, with its lines as they are.
    std::fflush(nullptr);
    std::_Exit(1);
}

ErrorBoundary::ErrorBoundary(RuntimeErrorHandler handler) : m_handler(std::move(handler)) {}

void ErrorBoundary::setHandler(RuntimeErrorHandler handler) {
    m_handler = std::move(handler);
}

bool ErrorBoundary::Run(const std::function<void()>& body) {
    if (m_reporting)
        return false;
    try {
        body();
        return true;
    } catch (const RuntimeError& error) {
        Report(error);
        return false;
    }
}

void ErrorBoundary::Report(const RuntimeError& error) {
    if (m_handler) {
        m_handler(error);
        return;
    }
    m_reporting = true;
    ReportRuntimeErrorAndExit(error);
}

}  // namespace ostrel
