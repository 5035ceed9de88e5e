#include "platform/wayland/compositor_window_places.h"

#include "platform/platform_error.h"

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
