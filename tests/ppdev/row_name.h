#pragma once
// INSTANTIATE_TEST_SUITE_P's name generator for table rows whose `name`
// member is already a test name.

#include <string>

namespace ostrel::test {

struct ByName {
    template <typename Info>
    std::string operator()(const Info& row) const {
        return row.param.name;
    }
};

}  // namespace ostrel::test
