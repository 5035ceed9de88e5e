#pragma once
// One X display connection for one call, so that every answer is read afresh
// and a restarted server is simply found again. Opened and used on the
// calling thread only.
//
// Bounded in time: another client can grab the server and stall every other
// client for as long as it likes. Opening waits at most kX11AnswerBound, and
// the connection is cut once that bound has passed again, so a call blocked
// on a grabbed server returns (with nothing read) instead of hanging the
// request.

#include <X11/Xlib.h>

#include <memory>

class X11CaptureConnection;
class X11Watchdog;

class X11DisplayConnection {
 public:
  X11DisplayConnection();
  ~X11DisplayConnection();
  X11DisplayConnection(const X11DisplayConnection&) = delete;
  X11DisplayConnection& operator=(const X11DisplayConnection&) = delete;

  // Null when there is no X display or it did not answer in time.
  [[nodiscard]] Display* display() const;

 private:
  std::unique_ptr<X11CaptureConnection> connection_;
  std::unique_ptr<X11Watchdog> watchdog_;
  XErrorHandler previous_ = nullptr;
  XIOErrorHandler previousIo_ = nullptr;
};
