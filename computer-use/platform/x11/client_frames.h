#pragma once
// Window frames for the accessibility side: toolkits report a top-level
// window's frame as the window manager's frame (decorations included) or as
// the whole client-side decorated window (shadows included); the frame that
// "windows" and "state" give, and that a capture candidate has, is the client
// area. Own display connection; every call waits at most kX11AnswerBound for
// the server.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen_capture.h"
#include "platform/x11/client_area.h"

namespace X11ClientFrames {

// The client area, in root coordinates, of the viewable top-level window
// owned by pid (as the X server knows the owner) that `reported` means: its
// client area, its whole window or its window manager's frame agrees with
// `reported` within 3 pixels on each of x, y, width and height. Absent when
// no window agrees, there is no display, or the server does not answer in
// time. Callable from any thread; calls are serialised.
[[nodiscard]] std::optional<WindowRect> clientArea(std::int32_t pid, const WindowRect& reported);

// Where such a window is: its client area with the toolkit's scale (X pixels
// per toolkit pixel) that made the reported frame agree, and whether it is
// desktop chrome (a dock, desktop, notification, tooltip, menu, combo list or
// splash window, or one wholly off screen), which is never an app's window.
struct Place {
  X11ClientArea::ScaledArea area;
  bool chrome = false;
};
[[nodiscard]] std::optional<Place> place(std::int32_t pid, const WindowRect& reported);

// Whether the X server answered and pid owns at least one viewable top-level
// window: only then does a window with no X11 window of its own show nothing.
[[nodiscard]] bool ownsViewableWindow(std::int32_t pid);

// One viewable top-level window of an app, as read for matching.
struct OwnedWindow {
  ClientGeometry geometry;
  std::string title;  // _NET_WM_NAME, else WM_NAME; "" when neither
  bool chrome = false;
};

// The viewable top-level windows that the X server says pid owns; absent
// when there is no display or the server does not answer in time.
[[nodiscard]] std::optional<std::vector<OwnedWindow>> windowsOf(std::int32_t pid);

// The window that a reported frame means among an app's windows (as place()).
[[nodiscard]] std::optional<Place> placeReported(const std::vector<OwnedWindow>& owned,
                                                 const WindowRect& reported);

// Titles longer than this are never matched: no window's title is that long.
inline constexpr std::size_t kMaxMatchedTitle = 4096;

// The only window of an app titled exactly `title`, for an accessible window
// whose own frame means none (a toolkit that reports no frame, or a wrong
// one): none when the title is empty or too long, or when no window or
// several windows bear it once those whose client areas are in `taken` (the
// places of the app's other accessible windows) are left out. Its client area
// is read in X pixels.
[[nodiscard]] std::optional<Place> placeTitled(const std::vector<OwnedWindow>& owned,
                                               std::string_view title,
                                               const std::vector<WindowRect>& taken);

}  // namespace X11ClientFrames
