#pragma once
// The name of a table row's test: the row's `what`, with every character that
// is no letter or digit made an underscore.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace ostrel {

template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row>& row) {
    std::string name = row.param.what;
    for (char& ch : name)
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

}  // namespace ostrel
