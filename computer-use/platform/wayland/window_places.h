#pragma once
// Where the compositor shows each window: what the screen-copy capture needs
// to know and cannot ask the Wayland protocol for. Filled by the compositor's
// own window source (for sway, its IPC tree).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_capture.h"

// Rectangles are in layout coordinates: logical pixels, as the outputs are
// placed.
struct WaylandWindowPlace {
  std::uint64_t id = 0;  // the source's handle, stable while the window lives
  std::optional<std::int32_t> pid;
  std::optional<std::string> title;
  // The window's content (without decorations the compositor draws).
  WindowRect content;
  // All it draws over what lies beneath: the content with the title bar and
  // borders the compositor draws.
  WindowRect frame;
  // The part of its output that no panel reserves; absent when unknown.
  std::optional<WindowRect> usable;
  // Known to draw no see-through pixel anywhere in its content.
  bool opaque = false;
  std::string output;  // the output's name, empty when unknown
};

class WaylandWindowPlaces {
 public:
  virtual ~WaylandWindowPlaces() = default;
  // The windows shown now (hidden and minimised ones left out), read afresh,
  // topmost first: a window may be covered only by windows before it. Throws
  // PlatformError.
  virtual std::vector<WaylandWindowPlace> windows() = 0;
  // What is drawn over every window without being one of them (the menus
  // and tooltips of X11 apps), read afresh; nothing when it cannot be known
  // now. Throws PlatformError.
  virtual std::optional<std::vector<WindowRect>> overlays() = 0;
};
