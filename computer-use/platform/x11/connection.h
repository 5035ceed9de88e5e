#pragma once
// A display connection for window capture whose X errors are recorded and
// reported to the caller instead of ending the process.

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class X11CaptureConnection {
 public:
  // The display named by DISPLAY; null when there is none or it cannot be
  // opened.
  [[nodiscard]] static std::unique_ptr<X11CaptureConnection> open();
  ~X11CaptureConnection();
  X11CaptureConnection(const X11CaptureConnection&) = delete;
  X11CaptureConnection& operator=(const X11CaptureConnection&) = delete;

  [[nodiscard]] Display* display() const { return display_; }
  [[nodiscard]] Window root() const { return root_; }
  [[nodiscard]] Atom atom(const char* name);

  // Waits until the server has handled every request sent so far. Throws
  // PlatformError "<call>: <X error text>" when one of them failed since the
  // last check, or when the connection is lost.
  void check(const char* call);
  // As check(), but tells instead of throwing; a lost connection still throws.
  [[nodiscard]] bool failed();
  // Whether the server went away; the connection is then unusable.
  [[nodiscard]] bool lost() const { return lost_.load(); }

 private:
  explicit X11CaptureConnection(Display* display);
  std::optional<std::string> takeError();
  static void onLost(Display*, void* self);

  Display* display_;
  Window root_;
  std::atomic<bool> lost_{false};
};

// While alive, X errors on capture connections are recorded for their
// connection (and errors on other connections ignored), and a lost connection
// is only marked, instead of reaching Xlib's default handlers, which end the
// process. The handlers are process-wide, so the previous ones are put back
// afterwards. Not for concurrent use with other code that swaps them.
class X11ErrorScope {
 public:
  X11ErrorScope();
  ~X11ErrorScope();
  X11ErrorScope(const X11ErrorScope&) = delete;
  X11ErrorScope& operator=(const X11ErrorScope&) = delete;

 private:
  XErrorHandler previous_;
  XIOErrorHandler previousIo_;
};
