#pragma once
// An engine on the fakes: it reads "ostrel.cfg" in a scratch directory and
// drives a recording port and a recording view that share one timeline.

#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "tests/engine/fakes.h"

namespace ostrel::testing {

class EngineTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string cfg = dir.File("ostrel.cfg");
    Timeline log;
    FakeHardware port{log};
    RecordingView view{log};
    Engine engine{cfg, port.Factory(), view};
};

}  // namespace ostrel::testing
