#pragma once
// The extension's window list (the reply to List) turned into compositor
// windows. Pure, so that hostile replies are tested with built messages.
//
// The reply comes from the shell, which is trusted only as far as its owner
// was checked: the signature must be exactly ours, at most maxWindows are
// taken, texts are cut, and rectangles that are not sane are left out.

#include <dbus/dbus.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/wayland/compositor_source.h"

namespace GnomeWindowList {

// id, pid, Xwayland, X11 window, title, WM_CLASS class and instance, GTK
// application id, frame, buffer and content rectangles, minimised,
// focused, shown, stacking position.
inline constexpr const char* kSignature = "a(tibussss(iiii)(iiii)(iiii)bbbu)";
inline constexpr std::size_t maxWindows = 1024;
inline constexpr std::size_t maxText = 1024;  // bytes kept of a title or name
inline constexpr int maxSide = 16384;

// The windows bottom first (the last is drawn on top); nothing when the
// message is not a reply of that signature.
[[nodiscard]] std::optional<std::vector<CompositorWindow>> parse(DBusMessage* reply);

}  // namespace GnomeWindowList
