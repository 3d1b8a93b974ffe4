#include "base/error_boundary.h"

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

void WriteRuntimeErrorLine(const RuntimeError& error, std::FILE* stream, std::string_view program) {
    // Piece by piece: the line must come out even when memory has run out.
    std::fwrite(program.data(), 1, program.size(), stream);
    std::fputs(": ", stream);
    WriteErrorText(error, ErrorTextForm::Line, [stream](std::string_view piece) {
        std::fwrite(piece.data(), 1, piece.size(), stream);
    });
    std::fputc('\n', stream);
    std::fflush(stream);
}

void ReportOnStandardErrorAndExit(const RuntimeError& error) {
    WriteRuntimeErrorLine(error, stderr);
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

ErrorBoundary::ErrorBoundary(RuntimeErrorHandler handler, ProgramEnd end)
    : m_handler(std::move(handler)), m_end(end) {}

void ErrorBoundary::setHandler(RuntimeErrorHandler handler) {
    m_handler = std::move(handler);
}

void ErrorBoundary::setReleaseAll(std::function<void()> releaseAll) {
    m_releaseAll = std::move(releaseAll);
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
    if (m_releaseAll) {
        try {
            m_releaseAll();
        } catch (...) {
            // The report comes regardless: it says what went wrong.
        }
    }
    if (m_handler) {
        m_handler(error);
        return;
    }
    m_reporting = true;
    m_end(error);
}

}  // namespace ostrel
