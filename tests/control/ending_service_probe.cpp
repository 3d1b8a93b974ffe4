// A control service whose first action fails with "Device I/O error" and
// whose boundary ends the process the moment it has the error, with
// std::_Exit(1), as the headless service's does: the caller must still have
// the run-time error's reply. Prints "ready" once it is on the bus.

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>
#include <cstdlib>

#include "base/runtime_error.h"
#include "control/control_service.h"
#include "tests/control/fake_program.h"

namespace ostrel::testing {

int ProbeMain(int argc, char** argv) {
    using namespace ostrel;
    QCoreApplication app(argc, argv);
    FakeProgram program;
    program.id = "ending888";
    program.failNext = RuntimeError(ErrorCode::DeviceIoError, "the test made the port fail");
    ControlService service(
        program,
        [](const std::function<void()>& body) {
            try {
                body();
                return true;
            } catch (const RuntimeError&) {
                std::_Exit(1);
            }
        },
        QDBusConnection::sessionBus());
    if (!service.Publish())
        return 2;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

}  // namespace ostrel::testing

int main(int argc, char** argv) {
    return ostrel::testing::ProbeMain(argc, argv);
}
