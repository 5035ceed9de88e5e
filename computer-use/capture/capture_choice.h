#pragma once
// Which on-screen window a screenshot request means, and at what pixel size to
// capture it. Pure: the answer depends only on the arguments, so it is tested
// without any capture service.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_capture.h"

struct CaptureChoice {
  CaptureWindow window;
  std::uint32_t width = 1;   // pixels, at least 1
  std::uint32_t height = 1;  // pixels, at least 1
};

namespace Inspect {

// The longer side of a capture never exceeds this many pixels.
inline constexpr double kLongestCaptureSide = 1568.0;
// Nor does a capture have more pixels per point than this.
inline constexpr double kMostPixelsPerPoint = 2.0;

// What a client may ask of a capture's size: fewer pixels per point, a
// shorter longer side. The defaults are the size rule itself.
struct CaptureSize {
  double pixelsPerPoint = kMostPixelsPerPoint;  // above 0, at most 2
  double longestSide = kLongestCaptureSide;     // at least 1, at most 1568
  // No more pixels per point than the display has where the window is
  // (pixelsPerPoint stays the upper bound).
  bool displayDensity = false;
};

// The candidates are the windows owned by pid, in the service's order. Chosen
// is the first candidate whose frame agrees with `frame` (minimum x, minimum
// y, width and height of the normalised rectangles each differ by less than
// 3 points), else the first whose title equals `title` (canonically
// equivalent texts are equal, letter case counts), else the one with the
// largest area, the earliest among equals. The size comes from the chosen
// window's own frame: at most size.pixelsPerPoint (2 by default) pixels per
// point and at most size.longestSide (1568 by default) pixels on the longer
// side, truncated, at least 1; sizes that are not finite clamp to 1. Values
// of size outside their ranges are brought into them. Absent when pid owns
// none of the windows.
[[nodiscard]] std::optional<CaptureChoice> chooseCapture(std::int32_t pid, const WindowRect& frame,
                                                         const std::optional<std::string>& title,
                                                         const std::vector<CaptureWindow>& windows,
                                                         const CaptureSize& size = {});

}  // namespace Inspect
