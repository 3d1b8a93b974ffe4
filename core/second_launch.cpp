#include "core/second_launch.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <cstdio>

#include "base/path.h"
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
        switch (request.kind) {
            case PortRequest::Kind::Automatic:
                return {};
            case PortRequest::Kind::Simulated:
                return "simulated" + std::to_string(address);
            case PortRequest::Kind::Parport:
                return request.device.substr(request.device.rfind('/') + 1);
            case PortRequest::Kind::UsbRelay:
                return "usbrelay_" + request.serial;
            case PortRequest::Kind::HidNode:
                for (const RelayBoard& board : ListRelayBoards()) {
                    if (board.device == request.device && !board.serial.empty())
                        return "usbrelay_" + board.serial;
                }
                return {};
            case PortRequest::Kind::Gpio:
                return BaseNameOf(FindGpioChip(request.device));
            case PortRequest::Kind::Ftdi:
                return "ftdi_" + request.serial;
            case PortRequest::Kind::FtdiList:
                return {};
        }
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
