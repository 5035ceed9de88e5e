/*
 * Lists and captures X11 windows over one connection that is opened on first use and kept between
 * calls. windows() and capture() take the mutex, obtain the session, and on a PlatformError
 * discard it if the connection is lost before passing the error on. accessGranted() stays outside
 * this shared state and uses a short-lived connection.
 */
#include "platform/linux/x11_capture.h"

#include <X11/Xutil.h>

#include "platform/linux/linux_platform.h"
#include "platform/linux/x11_capture_connection.h"
#include "platform/linux/x11_capture_grab.h"
#include "platform/linux/x11_capture_scale.h"
#include "platform/linux/x11_capture_windows.h"
#include "platform/platform_error.h"

// The grabber is built on the connection, so it must go first. Members are destroyed in reverse
// order, which makes a plain session_.reset() in dropIfLost() correct as long as this order
// stands.
struct LinuxScreenCapture::Session {
  std::unique_ptr<X11CaptureConnection> connection;
  std::unique_ptr<X11Capture::Grabber> grabber;
};

LinuxScreenCapture::LinuxScreenCapture() = default;

LinuxScreenCapture::~LinuxScreenCapture() {
  if (!session_) return;
  const X11ErrorScope scope;
  session_->grabber.reset();
  session_->connection.reset();
}

bool LinuxScreenCapture::accessGranted() {
  const X11ErrorScope scope;
  // A connection of its own that ends here: asking leaves nothing behind.
  const auto connection = X11CaptureConnection::open();
  if (!connection) return false;
  try {
    XImage* image =
        XGetImage(connection->display(), connection->root(), 0, 0, 1, 1, AllPlanes, ZPixmap);
    const bool read = image && !connection->failed();
    if (image) XDestroyImage(image);
    return read;
  } catch (const PlatformError&) {
    return false;  // the server went away
  }
}

LinuxScreenCapture::Session& LinuxScreenCapture::session() {
  if (!session_) {
    auto connection = X11CaptureConnection::open();
    if (!connection) throw PlatformError("No X display can be opened.");
    auto grabber = std::make_unique<X11Capture::Grabber>(*connection);
    // Stored once both parts exist, so a throw from the grabber's constructor leaves session_ null
    // and the next call starts over. Moving the pointer does not move the connection the grabber
    // was built on.
    session_ = std::make_unique<Session>(Session{std::move(connection), std::move(grabber)});
  }
  return *session_;
}

void LinuxScreenCapture::dropIfLost() {
  // Other failures, such as one concerning a single window, keep the session for the next call.
  if (session_ && session_->connection->lost()) session_.reset();
}

std::vector<CaptureWindow> LinuxScreenCapture::windows() {
  const std::lock_guard lock(mutex_);
  const X11ErrorScope scope;
  try {
    return X11Capture::listWindows(*session().connection);
  } catch (const PlatformError&) {
    dropIfLost();
    throw;
  }
}

Image LinuxScreenCapture::capture(const CaptureWindow& window, std::uint32_t width,
                                  std::uint32_t height) {
  const std::lock_guard lock(mutex_);
  const X11ErrorScope scope;
  try {
    Session& s = session();
    s.grabber->settle();
    const X11Capture::Grab grab = s.grabber->grab(static_cast<Window>(window.id));
    return X11Capture::scale(grab, width, height);
  } catch (const PlatformError&) {
    dropIfLost();
    throw;
  }
}

std::unique_ptr<ScreenCapture> makeLinuxScreenCapture() {
  return std::make_unique<LinuxScreenCapture>();
}
