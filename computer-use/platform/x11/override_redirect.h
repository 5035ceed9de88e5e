#pragma once
// The windows X11 apps map past the window manager (menus, tooltips,
// drop-downs: override-redirect windows). A compositor that manages X11
// windows does not list them, yet draws them over every window.

#include <X11/Xlib.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/screen_capture.h"

namespace X11OverrideRedirect {

// More children of the root than this are not read one by one: what they
// show is then unknown.
inline constexpr std::size_t maxChildren = 4096;

// The viewable override-redirect children of the root that draw (not
// input-only), in root coordinates with their borders; nothing when the root
// cannot be read or has too many children. Windows that vanish while being
// read are left out. Call with an X error handler that returns.
[[nodiscard]] std::optional<std::vector<WindowRect>> shown(Display* display);

// The same on the display DISPLAY names, within the X11 time bound. Without
// DISPLAY this process knows of no X server: nothing is drawn. A display
// that does not answer leaves it unknown.
[[nodiscard]] std::optional<std::vector<WindowRect>> shownOnDisplay();

}  // namespace X11OverrideRedirect
