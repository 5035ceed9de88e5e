#pragma once
// The screen copy's view of the windows, taken from the compositor's own
// window source: shown windows only, topmost first.

#include <memory>
#include <vector>

#include "platform/wayland/compositor_source.h"
#include "platform/wayland/window_places.h"
#include "platform/wayland/windows.h"

class CompositorWindowPlaces : public WaylandWindowPlaces {
 public:
  explicit CompositorWindowPlaces(std::shared_ptr<WaylandWindows> windows)
      : windows_(std::move(windows)) {}

  std::vector<WaylandWindowPlace> windows() override;

  // The places of a window list in the source's tree order (each workspace's
  // tiled windows, then its floating ones, the last drawn on top).
  [[nodiscard]] static std::vector<WaylandWindowPlace> placesOf(
      const std::vector<CompositorWindow>& treeOrder);

 private:
  std::shared_ptr<WaylandWindows> windows_;
};
