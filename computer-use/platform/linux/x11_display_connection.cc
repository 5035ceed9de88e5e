#include "platform/linux/x11_display_connection.h"

namespace {

// A window can vanish between listing and reading it; the request that hits
// it fails (and is skipped) instead of ending the process.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// When the server goes away mid-call, Xlib calls both of these, marks the
// connection dead and fails every later call on it; the defaults would end
// the process instead.
int ignoreIoError(Display*) { return 0; }
void keepRunningAfterIoError(Display*, void*) {}

}  // namespace

X11DisplayConnection::X11DisplayConnection() : display_(XOpenDisplay(nullptr)) {
  if (!display_) return;
  // The handlers are process-wide; put back whatever another user had set.
  previous_ = XSetErrorHandler(ignoreXError);
  previousIo_ = XSetIOErrorHandler(ignoreIoError);
  XSetIOErrorExitHandler(display_, keepRunningAfterIoError, nullptr);
}

X11DisplayConnection::~X11DisplayConnection() {
  if (!display_) return;
  XCloseDisplay(display_);
  XSetIOErrorHandler(previousIo_);
  XSetErrorHandler(previous_);
}
