#include "app/display_platform.h"

#include <QtGlobal>

namespace ostrel {

QByteArray PreferredPlatform(const EnvironmentReader& getEnv) {
    // Qt itself picks Wayland when XDG_SESSION_TYPE says "wayland"; a
    // compositor started without a login session announces itself only
    // through WAYLAND_DISPLAY, where the X11 default would find no display.
    if (!getEnv("QT_QPA_PLATFORM").isEmpty() || getEnv("WAYLAND_DISPLAY").isEmpty() ||
        getEnv("XDG_SESSION_TYPE") == "x11") {
        return {};
    }
    return QByteArrayLiteral("wayland;xcb");
}

void ChooseDisplayPlatform() {
    const QByteArray platform = PreferredPlatform([](const char* name) { return qgetenv(name); });
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

}  // namespace ostrel
