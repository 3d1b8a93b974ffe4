#include "ui/main/error_boundary.h"

#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <system_error>

namespace ostrel {

namespace {

RuntimeErrorHandler& Handler() {
    static RuntimeErrorHandler handler;
    return handler;
}

// Set while the report is on screen: the program is ending, so no other
// handler runs (its port calls or a second report) in the box's event loop.
bool g_reporting = false;

// Made before anything can run out of memory: copying it allocates nothing.
const RuntimeError kOutOfMemory(ErrorCode::OutOfMemory, std::string());

void HandleError(const RuntimeError& error) {
    if (Handler()) {
        Handler()(error);
    } else {
        ReportRuntimeErrorAndExit(error);
    }
}

bool CarriesErrno(const std::error_code& code) {
    return code.value() > 0 && (code.category() == std::generic_category() ||
                                code.category() == std::system_category());
}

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

void WriteRuntimeErrorLine(const RuntimeError& error, std::FILE* stream) {
    // Piece by piece: the line must come out even when memory has run out.
    std::fprintf(stream, "ostrel: Run-time error '%d': ", error.number());
    std::fwrite(error.description().data(), 1, error.description().size(), stream);
    if (!error.detail().empty()) {
        std::fputs(": ", stream);
        for (const char c : error.detail())
            std::fputc(c == '\n' || c == '\r' ? ' ' : c, stream);
    }
    std::fputc('\n', stream);
    std::fflush(stream);
}

void ReportRuntimeErrorAndExit(const RuntimeError& error) {
    g_reporting = true;
    WriteRuntimeErrorLine(error, stderr);
    try {
        const auto box =
            MakeOstrelMessageBox(nullptr, QMessageBox::Critical, RuntimeErrorText(error));
        box->setWindowModality(Qt::ApplicationModal);
        box->exec();
    } catch (...) {
        // No box (no memory for it): the line on standard error has said it.
    }
    // No destructors: the program ends here, as it is, with its lines as they are.
    std::fflush(nullptr);
    std::_Exit(1);
}

RuntimeError ErrorFromCurrentException() noexcept {
    try {
        try {
            throw;
        } catch (const RuntimeError& error) {
            return error;
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        } catch (const std::system_error& error) {
            if (CarriesErrno(error.code()))
                return RuntimeError(ErrorCodeForErrno(error.code().value()), error.what());
            return RuntimeError(ErrorCode::InternalError, error.what());
        } catch (const std::exception& error) {
            return RuntimeError(ErrorCode::InternalError, error.what());
        } catch (...) {
            return RuntimeError(ErrorCode::InternalError, "an exception of unknown type");
        }
    } catch (...) {
        // Describing the exception ran out of memory itself.
        return kOutOfMemory;
    }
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
    } catch (...) {
        HandleError(ErrorFromCurrentException());
        return false;
    }
}

bool IsReportingRuntimeError() noexcept {
    return g_reporting;
}

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleError(ErrorFromCurrentException());
        return true;
    }
}

}  // namespace ostrel
