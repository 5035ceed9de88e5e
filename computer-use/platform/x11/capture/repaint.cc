#include "platform/x11/capture/repaint.h"

#include <poll.h>

#include <string>
#include <thread>

#include "platform/platform_error.h"

namespace {

using Clock = std::chrono::steady_clock;

// A compositing manager owns this selection while it runs; it has then
// redirected every top-level window itself, so their pixmaps hold contents.
bool compositingManagerRuns(X11CaptureConnection& connection) {
  Display* d = connection.display();
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
  const Atom selection = connection.atom(name.c_str());
  return selection != None && XGetSelectionOwner(d, selection) != None;
}

}  // namespace

namespace X11Capture {

RepaintWatch::RepaintWatch(X11CaptureConnection& connection)
    : connection_(connection), since_(Clock::now()) {
  Display* d = connection_.display();
  if (compositingManagerRuns(connection_)) {
    alreadyComposited_ = true;
    return;
  }
  int error = 0;
  if (!XDamageQueryExtension(d, &damageEvent_, &error)) {
    fixedWait_ = true;
    return;
  }
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, connection_.root(), &root, &parent, &children, &count)) {
    fixedWait_ = true;
    return;
  }
  for (unsigned int i = 0; i < count; ++i) {
    // The damage follows the window into the pixmap it gets when redirected,
    // and covers the drawing of its subwindows there.
    watches_[children[i]].damage = XDamageCreate(d, children[i], XDamageReportNonEmpty);
  }
  if (children) XFree(children);
  // Windows that went away meanwhile only leave an error behind; their
  // damage went with them.
  (void)connection_.failed();
}

void RepaintWatch::redirecting() {
  since_ = Clock::now();
  redirectRequest_ = NextRequest(connection_.display());
}

void RepaintWatch::readEvents() {
  Display* d = connection_.display();
  while (!connection_.lost() && XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type != damageEvent_ + XDamageNotify) continue;
    const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
    const auto it = watches_.find(notify.drawable);
    if (it == watches_.end()) continue;
    // The serial is that of our last request the server had handled: the
    // redirection's own drawing carries its number, a client's later one a
    // larger (the request after the redirection goes out with it).
    if (notify.serial > redirectRequest_) it->second.lastDrawn = Clock::now();
    // Empty again, so that the next drawing is reported too.
    XDamageSubtract(d, notify.damage, None, None);
  }
  if (connection_.lost()) throw PlatformError("The connection to the X server was lost.");
}

bool RepaintWatch::partlyHidden(Window top) {
  Display* d = connection_.display();
  XWindowAttributes own{};
  if (!XGetWindowAttributes(d, top, &own)) {
    (void)connection_.failed();
    return false;  // gone: there is nothing to wait for
  }
  const int right = own.x + own.width + 2 * own.border_width;
  const int bottom = own.y + own.height + 2 * own.border_width;
  const int screen = DefaultScreen(d);
  if (own.x < 0 || own.y < 0 || right > DisplayWidth(d, screen) ||
      bottom > DisplayHeight(d, screen)) {
    return true;
  }
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, connection_.root(), &root, &parent, &children, &count)) {
    (void)connection_.failed();
    return true;
  }
  bool hidden = false;
  bool above = false;  // children come bottom first
  for (unsigned int i = 0; i < count && !hidden; ++i) {
    if (children[i] == top) {
      above = true;
      continue;
    }
    XWindowAttributes other{};
    if (!above || !XGetWindowAttributes(d, children[i], &other)) continue;
    if (other.map_state != IsViewable) continue;
    const int otherRight = other.x + other.width + 2 * other.border_width;
    const int otherBottom = other.y + other.height + 2 * other.border_width;
    hidden = other.x < right && own.x < otherRight && other.y < bottom && own.y < otherBottom;
  }
  if (children) XFree(children);
  (void)connection_.failed();  // windows gone meanwhile
  return hidden;
}

void RepaintWatch::forget(std::map<Window, Watch>::iterator it) {
  XDamageDestroy(connection_.display(), it->second.damage);
  watches_.erase(it);
  // A window destroyed since has taken its damage along: that error is moot.
  (void)connection_.failed();
}

void RepaintWatch::await(Window top) {
  if (fixedWait_) {
    std::this_thread::sleep_until(since_ + kRepaintGrace);
    fixedWait_ = false;
    return;
  }
  const auto it = watches_.find(top);
  if (it == watches_.end()) return;
  if (!partlyHidden(top)) {
    forget(it);  // the screen's copy is the window
    return;
  }
  const auto giveUp = since_ + kRepaintBound;
  const int socket = ConnectionNumber(connection_.display());
  for (;;) {
    readEvents();
    const auto now = Clock::now();
    const auto drawn = it->second.lastDrawn;
    if (now >= giveUp) break;
    auto wake = giveUp;
    if (drawn != Clock::time_point{}) {
      if (now >= drawn + kRepaintQuiet) break;
      wake = std::min(wake, drawn + kRepaintQuiet);
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
    pollfd readable{socket, POLLIN, 0};
    (void)::poll(&readable, 1, static_cast<int>(wait.count()));
  }
  forget(it);
}

}  // namespace X11Capture
