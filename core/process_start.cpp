#include "core/process_start.h"

#include <cstdlib>

namespace ostrel {

void BeginProcess() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] != '/')
        ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace ostrel
