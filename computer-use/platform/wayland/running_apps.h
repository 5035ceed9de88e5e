#pragma once
// Running apps in a Wayland session: the compositor's windows (where it has a
// source) joined by process with the apps on the accessibility bus.

#include <memory>

#include "platform/atspi/accessibility.h"
#include "platform/running_apps.h"
#include "platform/wayland/windows.h"

// accessible: the adapter the platform owns (it outlives this one).
[[nodiscard]] std::unique_ptr<RunningApps> makeWaylandRunningApps(
    std::shared_ptr<WaylandWindows> windows, AtspiAccessibility& accessible);
