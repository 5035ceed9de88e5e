#pragma once
// Whether a window shows wholly on screen. A copy of the screen shows what is
// on top, so a window with another one over it would be captured with that
// one's pixels: such a capture is refused instead.

#include <vector>

#include "platform/screen_capture.h"

// Whether any of the windows stacked above overlaps the content rectangle by
// more than a shared edge. All rectangles are in the same coordinates;
// rectangles with no area cover nothing, and one whose numbers are not finite
// is taken to cover (nothing can be said about it).
[[nodiscard]] bool windowCovered(const WindowRect& content, const std::vector<WindowRect>& above);
