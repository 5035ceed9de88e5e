/*
 * Decides whether copying a window's content rectangle from the screen could show something else,
 * and gives the reason if so. coverRefusal() tests in a fixed order: the usable area, then
 * anything stacked above, then what lies below. windowCovered() does the geometry for the last
 * two, and where a rectangle is not finite the answer leans towards refusal.
 */
#include "platform/wayland/wlr/window_cover.h"

#include <algorithm>
#include <cmath>

#include "platform/normalised_rect.h"

namespace {

bool finite(const WindowRect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height);
}

bool overlaps(const WindowRect& content, const StackedWindow& other) {
  return windowCovered(content, {other.frame});
}

bool inside(const WindowRect& content, const WindowRect& area) {
  if (!finite(area)) return false;
  const WindowRect c = normalised(content);
  const WindowRect a = normalised(area);
  return c.x >= a.x && c.y >= a.y && c.x + c.width <= a.x + a.width &&
         c.y + c.height <= a.y + a.height;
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
    // The comparison is strict, so windows that merely touch do not cover: content from 0 to 100
    // and a window starting at 100 overlap by 0.
    return overlapWidth > 0 && overlapHeight > 0;
  });
}

std::optional<std::string> coverRefusal(const CoverScene& scene,
                                        const std::vector<std::int32_t>& mayShow) {
  if (!finite(scene.content)) return kCoveredAbove;
  if (scene.usable && !inside(scene.content, *scene.usable)) return kCoveredByPanel;
  const WindowRect& content = scene.content;
  if (std::any_of(scene.above.begin(), scene.above.end(),
                  [&content](const StackedWindow& w) { return overlaps(content, w); })) {
    return kCoveredAbove;
  }
  const auto shown = [&mayShow](const StackedWindow& w) {
    return w.pid && std::find(mayShow.begin(), mayShow.end(), *w.pid) != mayShow.end();
  };
  // An overlapping window below is accepted only when the target is opaque and that window's pid
  // is in mayShow; one without a pid is refused.
  if (std::any_of(scene.below.begin(), scene.below.end(), [&](const StackedWindow& w) {
        return overlaps(content, w) && (!scene.opaque || !shown(w));
      })) {
    return kCoveredBelow;
  }
  return std::nullopt;
}
