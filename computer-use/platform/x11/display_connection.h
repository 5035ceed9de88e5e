#pragma once
// An X display connection for one call. Every answer is read afresh, and a
// restarted server is simply found again. Used by one thread at a time.
//
// Opening one costs about a millisecond (two connections and a thread), and
// a single request makes several calls; so the connection a call ends with
// is kept, and the next call takes it when it comes within kX11ReuseWithin,
// DISPLAY still names that display and the connection is quiet (no end of
// stream, nothing unasked for waiting). Otherwise it is closed and a new one
// opened.
//
// Bounded in time: another client can grab the server and stall every other
// client for as long as it likes. Opening waits at most kX11AnswerBound, and
// the connection is cut once that bound has passed again, so a call blocked
// on a grabbed server returns (with nothing read) instead of hanging the
// request.

#include <X11/Xlib.h>

#include <chrono>
#include <memory>

class X11CaptureConnection;

inline constexpr std::chrono::milliseconds kX11ReuseWithin{2000};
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
  XErrorHandler previous_;
  XIOErrorHandler previousIo_;
};
