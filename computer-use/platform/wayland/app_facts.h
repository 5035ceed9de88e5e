#pragma once
// The rules that turn what a Wayland session tells (the compositor's windows
// where there is a source, the apps on the accessibility bus) into running-app
// facts. Pure, so that they are tested with plain values.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/atspi/accessibility.h"
#include "platform/running_apps.h"
#include "platform/wayland/compositor_source.h"
#include "platform/x11/app_facts.h"

namespace WaylandAppFacts {

// One app per process: the compositor's window owners in its tree order,
// then the accessible apps it does not list. With a compositor source
// (windows present): regular with a window, active with a focused window,
// hidden when none of its windows is visible; windows the compositor calls
// chrome count for neither. Without one: an accessible app
// is regular with a shown window, active with an ACTIVE one, never hidden.
// An accessible app without a window is an accessory.
// Bundle id: the first app_id, else a desktop entry's id, else an Xwayland
// window's class lower-cased, else the accessible name; ids holding '/' are
// never one. Name: the desktop entry's, else the accessible name, else the
// X11 class, else the command name. Identities: every app_id, X11 class and
// instance, id of every desktop entry they match, and the accessible name;
// names: every X11 class, every such entry's name and the accessible name.
// A pid for which exists() is false (the compositor may list a client that
// has gone, or name any number) is no app.
[[nodiscard]] std::vector<RunningApp> list(
    const std::optional<std::vector<CompositorWindow>>& windows,
    const std::vector<AccessibleApp>& accessible, const CommReader& comm,
    const std::function<bool(std::int32_t pid)>& exists, const DesktopLookup& desktop = nullptr);

}  // namespace WaylandAppFacts
