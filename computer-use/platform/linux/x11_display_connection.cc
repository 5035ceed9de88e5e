#include "platform/linux/x11_display_connection.h"

#include <mutex>

#include "platform/linux/x11_capture_bound.h"
#include "platform/linux/x11_capture_connection.h"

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

}  // namespace

X11DisplayConnection::X11DisplayConnection() {
  try {
    const std::lock_guard lock(openerMutex);
    connection_ = opener().open(kX11AnswerBound);
  } catch (const X11Timeout&) {
    return;
  }
  if (!connection_) return;
  watchdog_ = std::make_unique<X11Watchdog>(*connection_, kX11AnswerBound);
  // The handlers are process-wide; put back whatever another user had set.
  previous_ = XSetErrorHandler(ignoreXError);
  previousIo_ = XSetIOErrorHandler(ignoreIoError);
}

X11DisplayConnection::~X11DisplayConnection() {
  if (!connection_) return;
  watchdog_.reset();
  connection_.reset();
  XSetIOErrorHandler(previousIo_);
  XSetErrorHandler(previous_);
}

Display* X11DisplayConnection::display() const {
  return connection_ && !connection_->lost() ? connection_->display() : nullptr;
}
