#pragma once
// A window rectangle with non-negative sides covering the same points: frames
// come from apps and compositors, which may give negative widths or heights.

#include "platform/screen_capture.h"

[[nodiscard]] inline WindowRect normalised(WindowRect r) {
  if (r.width < 0) {
    r.x += r.width;
    r.width = -r.width;
  }
  if (r.height < 0) {
    r.y += r.height;
    r.height = -r.height;
  }
  return r;
}
