/*
 * Turns the compositor's window list into the places a screen copy works with. windows() asks the
 * shared source for a fresh list and throws when there is none, so failure is not mistaken for an
 * empty desktop. placesOf() then filters and reverses that list, while overlays() passes on what
 * the constructor's callback reports.
 */
#include "platform/wayland/compositor_window_places.h"

#include <algorithm>

#include "platform/platform_error.h"

namespace {

// The smallest rectangle holding both.
WindowRect bounds(const WindowRect& a, const WindowRect& b) {
  // Edges are compared, not sizes: 100x50 at 10,10 and 50x60 at 0,20 reach from 0,10 to 110,80,
  // which gives 110x70.
  const double left = std::min(a.x, b.x);
  const double top = std::min(a.y, b.y);
  return WindowRect{left, top, std::max(a.x + a.width, b.x + b.width) - left,
                    std::max(a.y + a.height, b.y + b.height) - top};
}

}  // namespace

std::vector<WaylandWindowPlace> CompositorWindowPlaces::placesOf(
    const std::vector<CompositorWindow>& treeOrder) {
  std::vector<WaylandWindowPlace> places;
  // Later in the tree is drawn later: reversed, the topmost comes first.
  for (auto it = treeOrder.rbegin(); it != treeOrder.rend(); ++it) {
    const CompositorWindow& window = *it;
    if (!window.visible || window.id == 0) continue;
    if (!(window.content.width > 0 && window.content.height > 0)) continue;
    WaylandWindowPlace place;
    place.id = window.id;
    if (window.pid > 0) place.pid = window.pid;
    place.title = window.title;
    place.content = window.content;
    const bool framed = window.frame.width > 0 && window.frame.height > 0;
    // The union keeps the content inside the frame even when the compositor reports a smaller
    // frame.
    place.frame = framed ? bounds(window.frame, window.content) : window.content;
    place.usable = window.usable;
    place.output = window.output;
    places.push_back(std::move(place));
  }
  return places;
}

std::vector<WaylandWindowPlace> CompositorWindowPlaces::windows() {
  auto now = windows_->fresh();
  if (!now) throw PlatformError("The Wayland compositor did not list its windows.");
  return placesOf(*now);
}

std::optional<std::vector<WindowRect>> CompositorWindowPlaces::overlays() {
  if (!overlays_) return std::nullopt;
  return overlays_();
}
