#pragma once
// One X display connection for one call, so that every answer is read afresh
// and a restarted server is simply found again. Opened and used on the
// calling thread only.

#include <X11/Xlib.h>

class X11DisplayConnection {
 public:
  X11DisplayConnection();
  ~X11DisplayConnection();
  X11DisplayConnection(const X11DisplayConnection&) = delete;
  X11DisplayConnection& operator=(const X11DisplayConnection&) = delete;

  // Null when there is no X display.
  [[nodiscard]] Display* display() const { return display_; }

 private:
  Display* display_;
  XErrorHandler previous_ = nullptr;
  XIOErrorHandler previousIo_ = nullptr;
};
