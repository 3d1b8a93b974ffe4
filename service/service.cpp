#include "service/service.h"

#include <systemd/sd-daemon.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/outside_end.h"

namespace ostrel {

namespace {

void NotifyStatus(const char* state, const std::string& port) {
    sd_notifyf(0, "%s\nSTATUS=%s%s", state, port.empty() ? "no port" : "driving ", port.c_str());
}

}  // namespace

void EndServiceWithError(const RuntimeError& error) {
    WriteRuntimeErrorLine(error, stderr, "ostreld");
    sd_notifyf(0, "STATUS=Run-time error '%d'", error.number());
    std::fflush(nullptr);
    std::_Exit(1);
}

ServiceApplication::ServiceApplication(int& argc, char** argv) : QCoreApplication(argc, argv) {}

bool ServiceApplication::notify(QObject* receiver, QEvent* event) {
    return DeliverGuarded(m_boundary, EndServiceWithError,
                          [&] { return QCoreApplication::notify(receiver, event); });
}

Service::Service(ProgramOptions options, PortMaker makePort, QObject* parent)
    : QObject(parent), m_core(std::move(options), std::move(makePort), m_boundary) {
    if (auto* app = qobject_cast<ServiceApplication*>(QCoreApplication::instance()))
        app->setErrorBoundary(&m_boundary);
}

Service::~Service() {
    if (auto* app = qobject_cast<ServiceApplication*>(QCoreApplication::instance()))
        app->setErrorBoundary(nullptr);
}

int Service::Run() {
    try {
        OutsideEnd outside({});
        connect(&outside, &OutsideEnd::endRequested, this, [this](int signal) {
            if (signal == SIGHUP) {
                Reload();
            } else {
                End();
            }
        });
        if (!m_boundary.Run([this] { m_core.StartUp(); }))
            return 1;
        // Ready means reachable: the interface is on the bus (or the line
        // saying why it is not has been written).
        m_core.PublishControls();
        NotifyStatus("READY=1", m_core.portDescription());
        return QCoreApplication::exec();
    } catch (...) {
        m_boundary.Report(ErrorFromCurrentException());
        return 1;
    }
}

void Service::Reload() {
    sd_notify(0, "RELOADING=1");
    if (m_boundary.Run([this] { m_core.StartUp(); }))
        NotifyStatus("READY=1", m_core.portDescription());
}

void Service::End() {
    sd_notify(0, "STOPPING=1");
    if (!m_boundary.Run([this] { m_core.ReleaseHeldBits(); }))
        return;
    m_core.LetGoOfPort();
    QCoreApplication::exit(0);
}

int RunService(ProgramOptions options) {
    try {
        Service service(std::move(options));
        return service.Run();
    } catch (...) {
        EndServiceWithError(ErrorFromCurrentException());
    }
}

}  // namespace ostrel
