#pragma once
// `ostrelctl watch`: one line per change of the lines or the indicators of
// one instance, until it ends.

#include "ctl/bus_client.h"

namespace ostrel::ctl {

// Prints "<ISO 8601 time> levels <8 bits> indicators <8 bits>[ <cause>]" for
// every Changed signal that differs from the state before it (the first is
// measured against the state when the watch begins), until the instance has
// gone: then throws Failure (status 3), as it does when it cannot watch.
[[noreturn]] void Watch(const Instance& instance);

}  // namespace ostrel::ctl
