#pragma once
// Which process owns an X11 window. Window properties are written by any
// client (_NET_WM_PID can name any pid), so the owner is what the X server
// knows about the client that created the window.

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>

// Looks up owners on one display connection; asks once whether the server has
// the X-Resource extension. Used on the thread that owns the connection only.
class X11WindowOwners {
 public:
  explicit X11WindowOwners(Display* display);

  // The owning process's pid, or 0 when it cannot be known (a remote client,
  // a vanished window). The caller has installed an X error handler that
  // returns.
  [[nodiscard]] std::int32_t pidOf(Window window);

  // Whether the server told the owners itself (X-Resource 1.2 and later).
  [[nodiscard]] bool fromServer() const { return resource_; }

 private:
  std::int32_t claimedPid(Window window);

  Display* display_;
  bool resource_ = false;
};

namespace X11WindowOwner {

// The pid of one window's owner; see X11WindowOwners::pidOf.
[[nodiscard]] std::int32_t pid(Display* display, Window window);

// Facts about a process that a claimed owner must have.
struct ProcessFacts {
  bool alive = false;
  std::optional<uid_t> uid;  // absent when unreadable
};

// Whether a pid that a window claims through _NET_WM_PID is believed, where
// the server cannot say: a live process of the user this helper runs as (the
// only user whose apps share our desktop).
[[nodiscard]] bool claimBelieved(std::int32_t claimed, const ProcessFacts& facts, uid_t ourUid);

}  // namespace X11WindowOwner
