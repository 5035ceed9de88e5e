/*
 * Picks the point a toolkit counts from by comparing its reported size with the compositor's
 * sizes. The buffer is tried first, then a size below the content's, then an equal or larger one;
 * the content's size is returned in each case.
 */
#include "platform/wayland/toolkit_origin.h"

#include <cmath>
#include <cstdlib>

namespace WaylandToolkitOrigin {

X11ClientWindow place(const CompositorWindow& window, std::int32_t width, std::int32_t height,
                      const std::string& title) {
  const WindowRect& c = window.content;
  const auto x = static_cast<std::int32_t>(c.x);
  const auto y = static_cast<std::int32_t>(c.y);
  const auto w = static_cast<std::int32_t>(c.width);
  const auto h = static_cast<std::int32_t>(c.height);
  if (const auto& b = window.buffer;
      b && std::abs(width - b->width) <= 1 && std::abs(height - b->height) <= 1) {
    return {static_cast<std::int32_t>(b->x), static_cast<std::int32_t>(b->y), w, h, title};
  }
  if (width <= w && height <= h && (width < w || height < h)) {
    // Content of 800x600 at (0, 0) reported as 796x570 gives side 2 and the origin (2, 28): 30
    // missing rows less 2 at the bottom.
    const std::int32_t side = (w - width) / 2;
    return {x + side, y + (h - height) - side, w, h, title};
  }
  const auto margin = [](std::int32_t reported, std::int32_t content) {
    return reported > content ? (reported - content) / 2 : 0;
  };
  // A reported width of 852 over 800 moves x left by 26; equal sizes move nothing.
  return {x - margin(width, w), y - margin(height, h), w, h, title};
}

}  // namespace WaylandToolkitOrigin
