#pragma once
// Where on which output a window's content lies, as the screen copy asks for
// it: whole logical pixels relative to the output.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_capture.h"
#include "platform/wayland/wlr/screencopy.h"

struct CaptureRegion {
  std::size_t output = 0;  // index into the outputs given
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The content (layout coordinates) widened to whole pixels, on the output
// named outputName, or, when that name is empty or unknown, on the output that
// holds the content's centre. Absent when the content has no area, is not
// finite, or is not wholly inside that output.
[[nodiscard]] std::optional<CaptureRegion> regionOnOutput(
    const WindowRect& content, const std::string& outputName,
    const std::vector<WaylandOutputPlace>& outputs);
