#pragma once
// Whether a copy of the screen where a window is would show the window's own
// pixels only. Another window over it would be captured with its pixels, and
// one beneath shows through wherever the window is see-through: such a
// capture is refused instead.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_capture.h"

// Whether any of the windows stacked above overlaps the content rectangle by
// more than a shared edge. All rectangles are in the same coordinates;
// rectangles with no area cover nothing, and one whose numbers are not finite
// is taken to cover (nothing can be said about it).
[[nodiscard]] bool windowCovered(const WindowRect& content, const std::vector<WindowRect>& above);

// Another window as it is stacked around the one to capture.
struct StackedWindow {
  WindowRect frame;                 // all it draws, decorations included
  std::optional<std::int32_t> pid;  // its owner; absent when unknown
};

// What the screen shows around the window to capture.
struct CoverScene {
  WindowRect content;  // the region to copy
  // The window is known to draw no see-through pixel, so nothing beneath it
  // can show.
  bool opaque = false;
  // The part of its output that no panel reserves; absent when unknown.
  std::optional<WindowRect> usable;
  std::vector<StackedWindow> above;  // drawn over it, whatever draws there
  std::vector<StackedWindow> below;  // drawn before it, on the same output
};

inline constexpr const char* kCoveredAbove = "The window is covered by another window.";
inline constexpr const char* kCoveredBelow =
    "Another window lies beneath this one and could show through it.";
inline constexpr const char* kCoveredByPanel = "A panel may lie over part of the window.";

// The sentence refusing the capture, or nothing when the copy can show only
// the window's own pixels. Refused: content reaching out of the usable area;
// any window above that overlaps it; any window beneath that overlaps it,
// unless the window is opaque and the one beneath belongs to a process in
// mayShow (the apps the caller may see). A window of any other process, or of
// none known, never shows in a capture, wherever it is stacked.
[[nodiscard]] std::optional<std::string> coverRefusal(const CoverScene& scene,
                                                      const std::vector<std::int32_t>& mayShow);
