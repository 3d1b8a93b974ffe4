#pragma once
// Test names made of a table row's description: "cut before x's line" ->
// "cut_before_x_s_line".

#include <string>
#include <string_view>

namespace ostrel::testing {

// Letters and digits kept, every run of anything else one underscore, none
// at either end.
std::string CaseName(std::string_view what);

// INSTANTIATE_TEST_SUITE_P's name generator for rows with a `what` (or `name`)
// member describing the row.
struct ByRowName {
    template <typename Info>
    std::string operator()(const Info& row) const {
        if constexpr (requires { row.param.what; }) {
            return CaseName(row.param.what);
        } else {
            return CaseName(row.param.name);
        }
    }
};

}  // namespace ostrel::testing
