#include "core/second_launch.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <cstdio>

#include "base/runtime_error.h"
#include "control/bus_names.h"
#include "control/instance_mark.h"
#include "ports/gpio/gpio_chips.h"
#include "ports/port_request.h"
#include "ports/usbrelay/hid_boards.h"
#include "settings/settings_reader.h"

namespace ostrel {

namespace {

constexpr int kActivateTimeout = 5000;  // milliseconds

std::int32_t SettingsAddress(const std::string& settingsPath) {
    SettingsRecord record;
    SettingsReader(settingsPath).ReadHeader(record);
    return record.portAddress;
}

}  // namespace

std::string InstancePortIdFor(const ProgramOptions& options) {
    try {
        PortRequest request = options.port;
        std::int32_t address = 0;
        if (request.kind == PortRequest::Kind::Automatic ||
            request.kind == PortRequest::Kind::Simulated) {
            address = SettingsAddress(options.settingsPath);
        }
        if (request.kind == PortRequest::Kind::Automatic)
            request = AutomaticRequest(address);
        // What the request leaves to the machine is found there first.
        if (request.kind == PortRequest::Kind::HidNode) {
            std::string serial;
            for (const RelayBoard& board : ListRelayBoards()) {
                if (board.device == request.device && !board.serial.empty()) {
                    serial = board.serial;
                    break;
                }
            }
            if (serial.empty())
                return {};
            request = PortRequest{PortRequest::Kind::UsbRelay, {}, serial};
        } else if (request.kind == PortRequest::Kind::Gpio) {
            request.device = FindGpioChip(request.device);
        }
        return PortId(request, address);
    } catch (const RuntimeError&) {
        // The start-up reports it.
    }
    return {};
}

bool BringRunningInstanceForward(const ProgramOptions& options) {
    const QString port = QString::fromStdString(InstancePortIdFor(options));
    if (port.isEmpty() || !control::InstanceMark::IsHeldElsewhere(control::InstancePart(port)))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        control::BusNameFor(port), QLatin1String(control::kObjectPath),
        QLatin1String(control::kInterface), QStringLiteral("Activate"));
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, kActivateTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    std::fprintf(stderr, "ostrel: Ostrel already runs on %s: its window is brought to the front\n",
                 qPrintable(port));
    return true;
}

}  // namespace ostrel
