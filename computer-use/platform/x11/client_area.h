#pragma once
// Where a top-level window's own contents are: its client area in root
// coordinates, without window-manager decorations and without the shadows that
// client-side decorated windows draw around themselves (_GTK_FRAME_EXTENTS).
// Toolkits report a window's frame differently (GTK 3 gives the window
// manager's frame, or the whole shadowed window); both the capture candidates
// and the accessibility side's window frames are this client area.

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/screen_capture.h"
#include "platform/x11/connection.h"

// Margins of a window that are not its client area (_GTK_FRAME_EXTENTS order).
struct FrameInsets {
  unsigned long left = 0, right = 0, top = 0, bottom = 0;
};

// One top-level client window's rectangles, all in root coordinates.
struct ClientGeometry {
  WindowRect client;  // what the window shows: no decorations, no shadows
  WindowRect whole;   // the client's X window, shadows included
  WindowRect outer;   // with the window manager's frame; whole when unmanaged
};

namespace X11ClientArea {

// The insets a window claims, or none when they are absent, malformed or
// leave no client area of a window of that size (the property is the app's
// to set, so it is only believed where it fits).
[[nodiscard]] FrameInsets insets(const std::vector<unsigned long>& gtkFrameExtents,
                                 std::uint32_t width, std::uint32_t height);

// The rectangle inside `whole` that the insets leave.
[[nodiscard]] WindowRect inside(const WindowRect& whole, const FrameInsets& insets);

// Whether a reported frame means this window: it agrees with the client area,
// the whole window or the outer frame, each side within 3 pixels.
[[nodiscard]] bool means(const ClientGeometry& window, const WindowRect& reported);

// The client area of the first window that a reported frame means, the
// frame read in X pixels or else as a toolkit at window scale 2 or 3 gives
// it.
[[nodiscard]] std::optional<WindowRect> clientAreaFor(const std::vector<ClientGeometry>& windows,
                                                      const WindowRect& reported);

// The same with the scale that made it agree: X pixels per toolkit pixel.
struct ScaledArea {
  WindowRect client;
  double scale = 1;
  WindowRect matched;  // the rectangle the report agreed with, in X pixels
};
[[nodiscard]] std::optional<ScaledArea> scaledAreaFor(const std::vector<ClientGeometry>& windows,
                                                      const WindowRect& reported);

// Reads the window's rectangles: the client window's position translated to
// the root (under a reparenting window manager the client is a child of the
// frame), its _GTK_FRAME_EXTENTS, and the frame it sits in (the root's child
// that holds it, or _NET_FRAME_EXTENTS around it). Absent when the window
// vanished. Use inside an X11ErrorScope.
[[nodiscard]] std::optional<ClientGeometry> read(X11CaptureConnection& connection, Window window);

// The window's insets as read now; none when it has no (believable) extents.
[[nodiscard]] FrameInsets readInsets(X11CaptureConnection& connection, Window window,
                                     std::uint32_t width, std::uint32_t height);

}  // namespace X11ClientArea
