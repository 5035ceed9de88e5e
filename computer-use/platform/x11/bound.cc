#include "platform/x11/bound.h"

#include <sys/socket.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

X11Timeout::X11Timeout()
    : PlatformError("The X server did not answer within " +
                    std::to_string(kX11AnswerBound.count() / 1000) +
                    " seconds (another client may be holding it).") {}

X11Watchdog::X11Watchdog(X11CaptureConnection& connection, std::chrono::milliseconds bound) {
  const int socket = ConnectionNumber(connection.display());
  thread_ = std::thread([this, socket, bound] {
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, bound, [this] { return stopped_; })) return;
    fired_ = true;
    // The blocked read then sees the end of the stream; the descriptor itself
    // stays open until the connection is closed.
    ::shutdown(socket, SHUT_RDWR);
  });
}

X11Watchdog::~X11Watchdog() { stop(); }

void X11Watchdog::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<X11CaptureConnection> X11Opener::open(std::chrono::milliseconds bound) {
  if (!pending_) {
    pending_ = std::make_shared<Attempt>();
    std::thread([attempt = pending_] {
      // Xlib holds its process-wide lock while it waits for the server to
      // accept a connection, which would stall every other thread's Xlib
      // calls during a grab. The server's answer is awaited without Xlib
      // first; Xlib connects once the server answers.
      // The probe stays open until Xlib is connected: a server whose last
      // client leaves may reset and refuse connections meanwhile.
      xcb_connection_t* probe = nullptr;
      if (const char* name = std::getenv("DISPLAY"); name && *name) {
        probe = xcb_connect(name, nullptr);
      }
      auto connection = X11CaptureConnection::open();
      if (probe) xcb_disconnect(probe);
      {
        const std::lock_guard lock(attempt->mutex);
        attempt->connection = std::move(connection);
        attempt->finished = true;
      }
      attempt->done.notify_all();
    }).detach();
  }
  const auto attempt = pending_;
  std::unique_lock lock(attempt->mutex);
  if (!attempt->done.wait_for(lock, bound, [&] { return attempt->finished; })) {
    throw X11Timeout();
  }
  pending_.reset();
  return std::move(attempt->connection);
}
