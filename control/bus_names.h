#pragma once
// Where a running Ostrel is found on the session bus, for the Qt side of the
// program: control/instance_names.h's rules on QString.

#include <QString>

#include "control/instance_names.h"

namespace ostrel::control {

// InstancePart(), BusNameFor(), InstanceOf() and InstanceMatches() of
// control/instance_names.h.
QString InstancePart(const QString& port);
QString BusNameFor(const QString& portId);
QString InstanceOf(const QString& busName);
bool InstanceMatches(const QString& instance, const QString& request);

}  // namespace ostrel::control
