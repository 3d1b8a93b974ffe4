#include "ui/setup/setup_window.h"

namespace ostrel {

void OpenSetUp() {}

}  // namespace ostrel
