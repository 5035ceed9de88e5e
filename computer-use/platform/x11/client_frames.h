#pragma once
// Window frames for the accessibility side: toolkits report a top-level
// window's frame as the window manager's frame (decorations included) or as
// the whole client-side decorated window (shadows included); the frame that
// "windows" and "state" give, and that a capture candidate has, is the client
// area. Own display connection; every call waits at most kX11AnswerBound for
// the server.

#include <cstdint>
#include <optional>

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

}  // namespace X11ClientFrames
