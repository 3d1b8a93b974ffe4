#pragma once
// A control service on its own session-bus connection, over a FakeProgram,
// with a guard that records the run-time errors reaching it; and calls from
// the test's own connection that keep the event loop running, so the service
// in the same thread can answer.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

#include "control/bus_names.h"
#include "control/control_service.h"
#include "tests/control/fake_program.h"

namespace ostrel::testing {

struct ServiceFixture {
    explicit ServiceFixture(const std::string& port = "simulated port 888",
                            const std::string& id = "simulated888")
        : connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                   QStringLiteral("service%1").arg(++count))) {
        program.port = port;
        program.id = id;
        service = std::make_unique<ControlService>(
            program,
            [this](const std::function<void()>& body) {
                if (ending)
                    return false;
                try {
                    body();
                    return true;
                } catch (const RuntimeError& error) {
                    boundary.push_back(error.number());
                    return false;
                }
            },
            connection);
    }
    ~ServiceFixture() {
        service.reset();
        QDBusConnection::disconnectFromBus(connection.name());
    }

    QDBusMessage Call(const char* method, const QVariantList& arguments = {}) const {
        QDBusMessage call = QDBusMessage::createMethodCall(
            service->busName(), QLatin1String(control::kObjectPath),
            QLatin1String(control::kInterface), QLatin1String(method));
        call.setArguments(arguments);
        return QDBusConnection::sessionBus().call(call, QDBus::BlockWithGui, 10000);
    }

    static inline int count = 0;
    QDBusConnection connection;
    FakeProgram program;
    std::vector<int> boundary;  // numbers of the run-time errors the guard saw
    bool ending = false;        // the guard runs nothing, as while an error is reported
    std::unique_ptr<ControlService> service;
};

}  // namespace ostrel::testing
