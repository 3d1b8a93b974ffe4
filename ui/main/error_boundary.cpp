#include "ui/main/error_boundary.h"

#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace ostrel {

namespace {

RuntimeErrorHandler& Handler() {
    static RuntimeErrorHandler handler;
    return handler;
}

// Set while the report is on screen: the program is ending, so no other
// handler runs (its port calls or a second report) in the box's event loop.
bool g_reporting = false;

}  // namespace

std::unique_ptr<QMessageBox> MakeOstrelMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                                  const QString& text) {
    return std::make_unique<QMessageBox>(icon, QStringLiteral("Ostrel"), text, QMessageBox::Ok,
                                         parent);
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
    g_reporting = true;
    const auto box = MakeOstrelMessageBox(nullptr, QMessageBox::Critical, RuntimeErrorText(error));
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    // No destructors: the program ends here, as it is, with its lines as they are.
    std::fflush(nullptr);
    std::_Exit(1);
}

void SetRuntimeErrorHandler(RuntimeErrorHandler handler) {
    Handler() = std::move(handler);
}

bool RunGuarded(const std::function<void()>& body) {
    if (g_reporting)
        return false;
    try {
        body();
        return true;
    } catch (const RuntimeError& error) {
        if (Handler()) {
            Handler()(error);
        } else {
            ReportRuntimeErrorAndExit(error);
        }
        return false;
    }
}

}  // namespace ostrel
