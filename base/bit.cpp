#include "base/bit.h"

#include <string>

#include "base/runtime_error.h"

namespace ostrel {

void ThrowNoSuchBit(const std::string& number) {
    throw RuntimeError(ErrorCode::InvalidPropertyValue,
                       "there is no data line " + number + " (the lines are 0 to 7)");
}

}  // namespace ostrel
