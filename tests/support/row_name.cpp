#include "tests/support/row_name.h"

namespace ostrel::testing {

std::string CaseName(std::string_view what) {
    std::string name;
    for (const char c : what) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

}  // namespace ostrel::testing
