#pragma once
// Where a native Wayland client's toolkit counts its element extents from,
// given the compositor's window and the size the toolkit reports for it.
// Pure, so that each toolkit's rule is held by a table of measured cases.

#include <cstdint>
#include <string>

#include "platform/wayland/compositor_source.h"
#include "platform/x11/client_origin.h"

namespace WaylandToolkitOrigin {

// The origin (and the content's size) for extents relative to the window:
// - GTK 3 counts from its surface, which holds its client-side shadows: a
//   window reported at the buffer's size counts from the buffer the
//   compositor tells; without one, the shadows are taken as even;
// - GTK 4 reports the content's own size and counts from it;
// - Qt draws its own title bar inside the content and reports the size
//   below it: the side borders even, the bottom as wide as a side, the top
//   the rest.
[[nodiscard]] X11ClientWindow place(const CompositorWindow& window, std::int32_t width,
                                    std::int32_t height, const std::string& title);

}  // namespace WaylandToolkitOrigin
