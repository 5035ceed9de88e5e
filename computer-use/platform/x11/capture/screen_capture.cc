#include "platform/x11/capture/screen_capture.h"

#include <sys/socket.h>

#include "platform/platform_error.h"
#include "platform/x11/capture/grab.h"
#include "platform/x11/capture/scale.h"
#include "platform/x11/connection.h"
#include "platform/x11/windows.h"

struct LinuxScreenCapture::Session {
  std::unique_ptr<X11CaptureConnection> connection;
  std::unique_ptr<X11Capture::Grabber> grabber;

  ~Session() {
    grabber.reset();  // it uses the connection
    connection.reset();
  }
};

LinuxScreenCapture::LinuxScreenCapture() = default;

LinuxScreenCapture::~LinuxScreenCapture() {
  if (!session_) return;
  const X11ErrorScope scope;
  // Closing needs no answer from the server, which may be held by another
  // client: the socket goes first, so that Xlib's last round trip ends at once.
  ::shutdown(ConnectionNumber(session_->connection->display()), SHUT_RDWR);
  session_.reset();
}

bool LinuxScreenCapture::accessGranted() {
  const std::lock_guard lock(mutex_);
  const X11ErrorScope scope;
  // Windows are read one by one, never through the root window, which
  // rootless Xwayland does not let anyone read: a session that opens is a
  // capture path.
  try {
    (void)session();
    return true;
  } catch (const X11Timeout&) {
    return true;
  } catch (const PlatformError&) {
    return false;
  }
}

LinuxScreenCapture::Session& LinuxScreenCapture::session() {
  if (session_) return *session_;
  if (!opener_) opener_ = std::make_unique<X11Opener>();
  auto fresh = std::make_unique<Session>();
  fresh->connection = opener_->open(kX11AnswerBound);
  if (!fresh->connection) throw PlatformError("No X display can be opened.");
  X11Watchdog watchdog(*fresh->connection, kX11AnswerBound);
  try {
    fresh->grabber = std::make_unique<X11Capture::Grabber>(*fresh->connection);
  } catch (const PlatformError&) {
    watchdog.stop();
    if (watchdog.fired()) throw X11Timeout();
    throw;
  }
  watchdog.stop();
  if (watchdog.fired()) throw X11Timeout();
  if (fresh->connection->lost()) throw PlatformError("The connection to the X server was lost.");
  session_ = std::move(fresh);
  return *session_;
}

template <typename Work>
auto LinuxScreenCapture::bounded(Work work) {
  Session& s = session();
  X11Watchdog watchdog(*s.connection, kX11AnswerBound);
  try {
    auto result = work(s);
    watchdog.stop();
    // Shut down just as the work ended: the answer is whole, the connection not.
    if (watchdog.fired() || s.connection->lost()) session_.reset();
    return result;
  } catch (const PlatformError&) {
    watchdog.stop();
    const bool late = watchdog.fired();
    if (late || s.connection->lost()) session_.reset();
    if (late) throw X11Timeout();
    throw;
  }
}

std::vector<CaptureWindow> LinuxScreenCapture::windows() {
  const std::lock_guard lock(mutex_);
  const X11ErrorScope scope;
  return bounded([](Session& s) { return X11Capture::listWindows(*s.connection); });
}

Image LinuxScreenCapture::capture(const CaptureWindow& window, std::uint32_t width,
                                  std::uint32_t height, const std::vector<std::int32_t>&,
                                  CaptureFit fit) {
  const std::lock_guard lock(mutex_);
  const X11ErrorScope scope;
  return bounded([&](Session& s) {
    const X11Capture::Grab grab = s.grabber->grab(static_cast<Window>(window.id));
    return X11Capture::scale(grab, width, height, fit);
  });
}

std::unique_ptr<ScreenCapture> makeLinuxScreenCapture() {
  return std::make_unique<LinuxScreenCapture>();
}
