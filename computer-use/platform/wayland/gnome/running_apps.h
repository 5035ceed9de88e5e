#pragma once
// Running apps in a GNOME Shell session: those of the Wayland adapter, less
// the shell itself and the programs that serve it (its portal helper,
// Xwayland), which hold windows or accessible objects but are no apps.

#include <functional>
#include <memory>
#include <string>

#include "platform/running_apps.h"

// executableName: the base name of what a pid runs; empty when unknown.
[[nodiscard]] std::unique_ptr<RunningApps> makeGnomeRunningApps(
    std::unique_ptr<RunningApps> inner,
    std::function<std::string(std::int32_t pid)> executableName = nullptr);

namespace GnomeRunningApps {
// Whether a program of this name is part of the shell.
[[nodiscard]] bool servesShell(const std::string& executableName);
}  // namespace GnomeRunningApps
