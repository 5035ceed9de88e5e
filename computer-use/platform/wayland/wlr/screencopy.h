#pragma once
// A client of the wlroots screen copy extension: copies a region of one
// output, as shown on screen, into memory of this process. Every wait ends at
// the caller's deadline; every size the compositor names is bounded.

#include <pixman.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen_capture.h"
#include "platform/wayland/link.h"

// An output's place in the compositor's layout, in logical pixels.
struct WaylandOutputPlace {
  std::string name;  // empty when the compositor does not say
  WindowRect logical;
};

// Pixels as the compositor copied them, top row first.
struct ScreencopyPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  pixman_format_code_t format = PIXMAN_x8r8g8b8;
  std::vector<std::uint8_t> data;
};

// Outputs beyond this many are ignored.
inline constexpr std::size_t kMaxWaylandOutputs = 64;

class WlrScreencopy {
 public:
  // A fresh connection that knows the compositor's outputs and extensions.
  // Throws PlatformError, or WaylandTimeout at the deadline.
  [[nodiscard]] static std::unique_ptr<WlrScreencopy> connect(WaylandDeadline deadline);
  ~WlrScreencopy();
  WlrScreencopy(const WlrScreencopy&) = delete;
  WlrScreencopy& operator=(const WlrScreencopy&) = delete;

  // The compositor offers screen copies into shared memory.
  [[nodiscard]] bool canCopy() const;
  [[nodiscard]] std::vector<WaylandOutputPlace> outputs() const;

  // Copies the region (output-local logical pixels, inside the output) of
  // outputs()[output], without the cursor. The result's size is the region's
  // in the output's own pixels. Throws PlatformError, or WaylandTimeout.
  [[nodiscard]] ScreencopyPixels captureOutputRegion(std::size_t output, std::int32_t x,
                                                     std::int32_t y, std::int32_t width,
                                                     std::int32_t height, WaylandDeadline deadline);

  struct Globals;  // the bound objects, for the listeners

 private:
  WlrScreencopy();
  std::unique_ptr<WaylandLink> link_;
  std::unique_ptr<Globals> globals_;
};
