#include "core/process_start.h"

#include <cstdlib>

#include "core/outside_end.h"

namespace ostrel {

void BeginProcess() {
    HoldEndSignals();
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] != '/')
        ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace ostrel
