#include "ui/error_boundary.h"

#include <QMessageBox>
#include <QPointer>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <system_error>
#include <utility>

namespace ostrel {

namespace {

// Made before anything can run out of memory: copying it allocates nothing.
const RuntimeError kOutOfMemory(ErrorCode::OutOfMemory, std::string());

bool CarriesErrno(const std::error_code& code) {
    return code.value() > 0 && (code.category() == std::generic_category() ||
                                code.category() == std::system_category());
}

}  // namespace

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

void WriteRuntimeErrorLine(const RuntimeError& error, std::FILE* stream) {
    // Piece by piece: the line must come out even when memory has run out.
    std::fputs("ostrel: ", stream);
    WriteErrorText(error, ErrorTextForm::Line, [stream](std::string_view piece) {
        std::fwrite(piece.data(), 1, piece.size(), stream);
    });
    std::fputc('\n', stream);
    std::fflush(stream);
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
    } catch (...) {
        Report(ErrorFromCurrentException());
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
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const RuntimeError error = ErrorFromCurrentException();
        if (m_boundary != nullptr) {
            m_boundary->Report(error);
        } else {
            ReportRuntimeErrorAndExit(error);
        }
        return true;
    }
}

}  // namespace ostrel
