/*
 * Drives libwayland's event queue with poll, so that waits for the compositor can end at the
 * caller's deadline. open connects and gives the link its display, which the destructor
 * disconnects. roundtrip queues a sync request and lets dispatchUntil work until the answer sets a
 * flag. dispatchUntil handles queued events, tests the condition, sends requests, waits and reads,
 * in that order; timeouts and connection errors leave it as exceptions.
 */
#include "platform/wayland/link.h"

#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform_error.h"
#include "platform/wayland/socket.h"

namespace {

int remainingMs(WaylandDeadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // A past deadline gives 0, so poll only looks; a negative number would make it wait without end.
  if (left.count() <= 0) return 0;
  return left.count() > 60000 ? 60000 : static_cast<int>(left.count());
}

// Waits for events on fd; false when the deadline came first.
bool waitFor(int fd, short events, WaylandDeadline deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, remainingMs(deadline));
    // Also true for a hang-up or an error on the socket, which the read or flush that follows then
    // reports.
    if (ready > 0) return true;
    if (ready == 0) return false;
    // After a signal the loop polls again with the time left, counted anew from the deadline.
    if (errno != EINTR) throw PlatformError::fromErrno("poll", errno);
  }
}

// Destroys the callback itself, so roundtrip must destroy it only while the flag is still false.
void onDone(void* data, wl_callback* callback, std::uint32_t /*serial*/) {
  *static_cast<bool*>(data) = true;
  wl_callback_destroy(callback);
}

const wl_callback_listener kDoneListener = {onDone};

}  // namespace

std::unique_ptr<WaylandLink> WaylandLink::open(WaylandDeadline deadline) {
  const auto path =
      waylandSocketPath(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
  if (!path) throw PlatformError("No usable Wayland socket is named in the environment.");
  const int fd = connectWaylandSocket(*path, deadline);
  wl_display* display = wl_display_connect_to_fd(fd);
  if (!display) {
    ::close(fd);
    throw PlatformError("libwayland could not set up the connection.");
  }
  return std::unique_ptr<WaylandLink>(new WaylandLink(display));
}

WaylandLink::~WaylandLink() {
  // Disconnecting closes the socket, which connect_to_fd handed over.
  if (display_) wl_display_disconnect(display_);
}

void WaylandLink::checkError() const {
  const int err = wl_display_get_error(display_);
  if (err == EPROTO) throw PlatformError("The Wayland compositor reported a protocol error.");
  if (err != 0) throw PlatformError::fromErrno("the Wayland connection", err);
}

void WaylandLink::flush(WaylandDeadline deadline) {
  // EAGAIN means the socket's buffer is full: wait until it can be written and send the rest.
  while (wl_display_flush(display_) < 0) {
    if (errno != EAGAIN) {
      checkError();
      throw PlatformError::fromErrno("send to the Wayland compositor", errno);
    }
    if (!waitFor(wl_display_get_fd(display_), POLLOUT, deadline)) throw WaylandTimeout();
  }
}

void WaylandLink::dispatchUntil(const std::function<bool()>& done, WaylandDeadline deadline) {
  for (;;) {
    if (wl_display_dispatch_pending(display_) < 0) checkError();
    checkError();
    if (done()) return;
    // prepare_read succeeds only when the queue is empty, so events are handled until it does. It
    // announces this thread as a reader, which keeps another thread from taking the events between
    // poll and read.
    while (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) checkError();
    }
    try {
      // Requests go out before the wait, or the compositor might have nothing to answer.
      flush(deadline);
      if (!waitFor(wl_display_get_fd(display_), POLLIN, deadline)) throw WaylandTimeout();
    } catch (...) {
      // An announced read must end in a read or a cancel, else other readers of this display would
      // wait for it.
      wl_display_cancel_read(display_);
      throw;
    }
    // This ends the announced read by itself, on failure too, so it stands outside the try. It
    // only queues events; their handlers run at the top of the next turn.
    if (wl_display_read_events(display_) < 0) {
      checkError();
      throw PlatformError::fromErrno("read from the Wayland compositor", errno);
    }
  }
}

void WaylandLink::roundtrip(WaylandDeadline deadline) {
  bool done = false;
  // The compositor handles requests in order, so the answer to this one shows that all earlier
  // ones are done.
  wl_callback* callback = wl_display_sync(display_);
  if (!callback) throw PlatformError("libwayland could not queue a request.");
  if (wl_callback_add_listener(callback, &kDoneListener, &done) != 0) {
    wl_callback_destroy(callback);
    throw PlatformError("libwayland could not listen for an answer.");
  }
  try {
    dispatchUntil([&done] { return done; }, deadline);
  } catch (...) {
    // The listener points at this frame: the proxy must not outlive it.
    if (!done) wl_callback_destroy(callback);
    throw;
  }
}
