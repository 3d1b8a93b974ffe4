#pragma once
// An engine on the fakes: it reads "ostrel.cfg" in a scratch directory and
// drives a recording port and a recording view that share one timeline.

#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "tests/support/config_file.h"
#include "tests/support/recording_port.h"
#include "tests/support/recording_view.h"
#include "tests/support/row_name.h"
#include "tests/support/temp_dir.h"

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
