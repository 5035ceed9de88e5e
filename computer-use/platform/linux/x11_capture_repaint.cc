#include "platform/linux/x11_capture_repaint.h"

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
  since_ = Clock::now();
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
    it->second.lastDrawn = Clock::now();
    // Empty again, so that the next drawing is reported too.
    XDamageSubtract(d, notify.damage, None, None);
  }
  if (connection_.lost()) throw PlatformError("The connection to the X server was lost.");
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
