#pragma once
// Where the compositor shows each window: what the screen-copy capture needs
// to know and cannot ask the Wayland protocol for. Filled by the compositor's
// own window source (for sway, its IPC tree).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_capture.h"

struct WaylandWindowPlace {
  std::uint64_t id = 0;  // the source's handle, stable while the window lives
  std::optional<std::int32_t> pid;
  std::optional<std::string> title;
  // The window's content (without decorations the compositor draws), in
  // layout coordinates: logical pixels, as the outputs are placed.
  WindowRect content;
  std::string output;  // the output's name, empty when unknown
};

class WaylandWindowPlaces {
 public:
  virtual ~WaylandWindowPlaces() = default;
  // The windows shown now (hidden and minimised ones left out), read afresh,
  // topmost first: a window may be covered only by windows before it. Throws
  // PlatformError.
  virtual std::vector<WaylandWindowPlace> windows() = 0;
};
