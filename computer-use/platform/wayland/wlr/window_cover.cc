#include "platform/wayland/wlr/window_cover.h"

#include <algorithm>
#include <cmath>

#include "platform/normalised_rect.h"

namespace {

bool finite(const WindowRect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height);
}

}  // namespace

bool windowCovered(const WindowRect& content, const std::vector<WindowRect>& above) {
  if (!finite(content)) return true;
  const WindowRect c = normalised(content);
  if (c.width == 0 || c.height == 0) return false;
  return std::any_of(above.begin(), above.end(), [&c](const WindowRect& other) {
    if (!finite(other)) return true;
    const WindowRect o = normalised(other);
    const double overlapWidth = std::min(c.x + c.width, o.x + o.width) - std::max(c.x, o.x);
    const double overlapHeight = std::min(c.y + c.height, o.y + o.height) - std::max(c.y, o.y);
    return overlapWidth > 0 && overlapHeight > 0;
  });
}
