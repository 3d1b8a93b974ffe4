#pragma once
// Catching the one error type so that a test can look at its number and text.

#include <gtest/gtest.h>

#include <optional>

#include "base/runtime_error.h"

namespace ostrel::testing {

// Runs `body` and returns the RuntimeError it throws (failing the test when it
// throws none).
template <typename Body>
std::optional<RuntimeError> ErrorFrom(Body&& body) {
    try {
        body();
    } catch (const RuntimeError& e) {
        return e;
    }
    ADD_FAILURE() << "no RuntimeError thrown";
    return std::nullopt;
}

}  // namespace ostrel::testing
