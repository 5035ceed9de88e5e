#pragma once
// The screen copy's view of the windows, taken from the compositor's own
// window source: shown windows only, topmost first.

#include <functional>
#include <memory>
#include <vector>

#include "platform/wayland/compositor_source.h"
#include "platform/wayland/window_places.h"
#include "platform/wayland/windows.h"

class CompositorWindowPlaces : public WaylandWindowPlaces {
 public:
  // What the compositor's tree does not hold but draws over the windows;
  // nothing when it cannot be known.
  using Overlays = std::function<std::optional<std::vector<WindowRect>>()>;

  CompositorWindowPlaces(std::shared_ptr<WaylandWindows> windows, Overlays overlays)
      : windows_(std::move(windows)), overlays_(std::move(overlays)) {}

  std::vector<WaylandWindowPlace> windows() override;
  std::optional<std::vector<WindowRect>> overlays() override;

  // The places of a window list in the source's tree order (each workspace's
  // tiled windows, then its floating ones, the last drawn on top). No window
  // is known to be opaque: a client may draw see-through pixels, and sway
  // may make any window translucent (its opacity command) without telling.
  [[nodiscard]] static std::vector<WaylandWindowPlace> placesOf(
      const std::vector<CompositorWindow>& treeOrder);

 private:
  std::shared_ptr<WaylandWindows> windows_;
  Overlays overlays_;
};
