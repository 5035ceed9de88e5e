#pragma once
// Finding and reaching the compositor's socket. Its name comes from the
// environment, which this process does not control: every path is checked
// before use and connecting waits a bounded time.

#include <chrono>
#include <optional>
#include <string>

#include "platform/platform_error.h"

// The compositor did not answer within the bound.
class WaylandTimeout : public PlatformError {
 public:
  WaylandTimeout() : PlatformError("The Wayland compositor did not answer in time.") {}
};

// The socket path that WAYLAND_DISPLAY (display) names: absolute as given, or
// relative to XDG_RUNTIME_DIR (runtimeDir), "wayland-0" when unset or empty.
// Absent when no usable path follows: a relative name without an absolute
// runtime directory, a name that leaves the directory, or a path too long for
// a Unix socket address. WAYLAND_SOCKET (an inherited descriptor) is never
// used: a number in the environment is no proof of what that descriptor is.
[[nodiscard]] std::optional<std::string> waylandSocketPath(const char* display,
                                                           const char* runtimeDir);

// A connected, close-on-exec, non-blocking stream socket to path. Throws
// PlatformError when connecting fails or the socket is served by another user
// than ours or root, and WaylandTimeout when the compositor does not accept
// the connection by the deadline.
[[nodiscard]] int connectWaylandSocket(const std::string& path,
                                       std::chrono::steady_clock::time_point deadline);
