#include "control/bus_names.h"

namespace ostrel::control {

QString InstancePart(const QString& port) {
    return QString::fromStdString(InstancePart(std::string_view(port.toStdString())));
}

QString BusNameFor(const QString& portId) {
    return QString::fromStdString(BusNameFor(std::string_view(portId.toStdString())));
}

QString InstanceOf(const QString& busName) {
    return QString::fromStdString(InstanceOf(std::string_view(busName.toStdString())));
}

bool InstanceMatches(const QString& instance, const QString& request) {
    return InstanceMatches(std::string_view(instance.toStdString()),
                           std::string_view(request.toStdString()));
}

}  // namespace ostrel::control
