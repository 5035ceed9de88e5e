#include "platform/x11/display_connection.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/x11/bound.h"
#include "platform/x11/connection.h"

namespace {

// A window can vanish between listing and reading it; the request that hits
// it fails (and is skipped) instead of ending the process.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// When the server goes away mid-call (or the bound cuts the connection),
// Xlib calls this and fails every later call on the connection; the default
// would end the process instead.
int ignoreIoError(Display*) { return 0; }

// One pending open at most for all per-call connections: a server that never
// answers holds one thread, not one per request.
std::mutex openerMutex;
X11Opener& opener() {
  static auto* shared = new X11Opener();  // lives as long as the process
  return *shared;
}

// The connection the last call ended with, and when. Never destroyed: at
// exit the system closes it, where closing it through Xlib could meet a
// server already gone.
using Clock = std::chrono::steady_clock;
struct Kept {
  std::mutex mutex;
  std::unique_ptr<X11CaptureConnection> connection;
  Clock::time_point since;
};
Kept& kept() {
  static auto* shared = new Kept();
  return *shared;
}

// Still the display DISPLAY names, and nothing to read on a connection
// nobody has asked anything of: neither the end of the stream (a server gone
// or restarted) nor anything queued.
bool reusable(X11CaptureConnection& connection) {
  const char* name = std::getenv("DISPLAY");
  if (!name || std::strcmp(name, DisplayString(connection.display())) != 0) return false;
  if (connection.lost() || XQLength(connection.display()) != 0) return false;
  pollfd socket{ConnectionNumber(connection.display()), POLLIN, 0};
  return ::poll(&socket, 1, 0) == 0;
}

std::unique_ptr<X11CaptureConnection> takeKept() {
  std::unique_ptr<X11CaptureConnection> connection;
  {
    Kept& k = kept();
    const std::lock_guard lock(k.mutex);
    connection = std::move(k.connection);
    if (connection && Clock::now() - k.since > kX11ReuseWithin) connection.reset();
  }
  if (connection && !reusable(*connection)) connection.reset();
  return connection;
}

void keep(std::unique_ptr<X11CaptureConnection> connection) {
  std::unique_ptr<X11CaptureConnection> older;  // closed outside the lock
  Kept& k = kept();
  const std::lock_guard lock(k.mutex);
  older = std::move(k.connection);
  k.connection = std::move(connection);
  k.since = Clock::now();
}

}  // namespace

X11DisplayConnection::X11DisplayConnection()
    // The handlers are process-wide; whatever another user had set is put
    // back at the end. Set first: closing a kept connection whose server has
    // gone meets the loss.
    : previous_(XSetErrorHandler(ignoreXError)), previousIo_(XSetIOErrorHandler(ignoreIoError)) {
  connection_ = takeKept();
  if (!connection_) {
    try {
      const std::lock_guard lock(openerMutex);
      connection_ = opener().open(kX11AnswerBound);
    } catch (const X11Timeout&) {
      return;
    }
  }
  if (connection_) watchdog_ = std::make_unique<X11Watchdog>(*connection_, kX11AnswerBound);
}

X11DisplayConnection::~X11DisplayConnection() {
  if (connection_) {
    watchdog_->stop();
    // A connection the bound cut, or one the server dropped, is closed.
    const bool usable = !watchdog_->fired() && !connection_->lost();
    watchdog_.reset();
    if (usable) keep(std::move(connection_));
    connection_.reset();
  }
  XSetIOErrorHandler(previousIo_);
  XSetErrorHandler(previous_);
}

Display* X11DisplayConnection::display() const {
  return connection_ && !connection_->lost() ? connection_->display() : nullptr;
}
