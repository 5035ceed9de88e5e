#pragma once
// The on-screen client windows of an X display, as the capture port lists them.

#include <vector>

#include "platform/x11/connection.h"
#include "platform/screen_capture.h"

namespace X11Capture {

// Top-level client windows (_NET_CLIENT_LIST when a window manager sets it,
// else the root's InputOutput children carrying WM_CLASS) that are viewable
// and not of type desktop, topmost first. Per window: the owner from
// X11WindowOwners (the X server's answer), the frame (the client area in root coordinates, see
// X11ClientArea), the title from _NET_WM_NAME or
// WM_NAME. Windows that vanish while being read are left out. Call inside an
// X11ErrorScope; throws PlatformError when the root cannot be read.
[[nodiscard]] std::vector<CaptureWindow> listWindows(X11CaptureConnection& connection);

// The child of the root that holds window (the window itself when it is one).
// Throws PlatformError when the window does not exist.
[[nodiscard]] Window topLevel(X11CaptureConnection& connection, Window window);

}  // namespace X11Capture
