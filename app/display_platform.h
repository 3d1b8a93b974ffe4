#pragma once
// Which of Qt's display platforms the program starts on. In a Wayland
// session the program is a native Wayland client (the qt6-wayland plugin),
// falling back to X11 when that plugin cannot start; elsewhere Qt's own
// choice holds. QT_QPA_PLATFORM, when the user sets it, always decides.

#include <QByteArray>

#include <functional>

namespace ostrel {

// Reads an environment variable; an empty array when it is unset.
using EnvironmentReader = std::function<QByteArray(const char* name)>;

// The value for QT_QPA_PLATFORM: "wayland;xcb" when WAYLAND_DISPLAY names a
// compositor, XDG_SESSION_TYPE does not say "x11" and QT_QPA_PLATFORM is
// unset or empty; otherwise empty (leave Qt to choose).
QByteArray PreferredPlatform(const EnvironmentReader& getEnv);

// Sets QT_QPA_PLATFORM to PreferredPlatform() of the process's environment,
// when that is not empty. Call it before the application object exists.
void ChooseDisplayPlatform();

}  // namespace ostrel
