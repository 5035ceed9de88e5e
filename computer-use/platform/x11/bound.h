#pragma once
// Time bounds for X11 calls. Xlib waits for the server's answers without a
// limit, and a client that grabs the server (XGrabServer) holds every other
// client's requests, new connections included, for as long as it likes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/x11/connection.h"
#include "platform/platform_error.h"

// How long one call of the capture adapter waits for the X server.
inline constexpr std::chrono::milliseconds kX11AnswerBound{3000};

// The server did not answer in time.
class X11Timeout : public PlatformError {
 public:
  X11Timeout();
};

// While alive, shuts the connection's socket down once the bound has passed,
// so that a call blocked on the server returns with the connection lost.
// The connection is then unusable and must be dropped.
class X11Watchdog {
 public:
  X11Watchdog(X11CaptureConnection& connection, std::chrono::milliseconds bound);
  ~X11Watchdog();
  X11Watchdog(const X11Watchdog&) = delete;
  X11Watchdog& operator=(const X11Watchdog&) = delete;

  // Ends the watch; afterwards fired() no longer changes.
  void stop();
  [[nodiscard]] bool fired() const { return fired_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

// Opens capture connections within a bound. XOpenDisplay cannot be
// interrupted, so it runs on a thread of its own; at most one such attempt is
// ever pending, and a later call waits for that same attempt, so a server
// that never answers holds one thread, not one per call.
class X11Opener {
 public:
  // The connection to DISPLAY, or null when there is none. Throws X11Timeout
  // when the server has not answered within the bound.
  [[nodiscard]] std::unique_ptr<X11CaptureConnection> open(std::chrono::milliseconds bound);

 private:
  struct Attempt {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::unique_ptr<X11CaptureConnection> connection;
  };
  std::shared_ptr<Attempt> pending_;
};
