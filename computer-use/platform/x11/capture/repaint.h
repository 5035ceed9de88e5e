#pragma once
// Knows when a window redirected by us has its own contents. The server fills
// a window's new pixmap with what the screen showed there: right where the
// window was in view, but whatever covered it (or nothing, off the screen)
// elsewhere, until its client has repainted the parts it was sent Expose for.

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <map>

#include "platform/x11/connection.h"

namespace X11Capture {

// How long a window's client gets to repaint after the redirection; a client
// that has not done it by then is not waited for any longer.
inline constexpr std::chrono::milliseconds kRepaintBound{1000};
// A repaint counts as finished once no drawing arrived for this long.
inline constexpr std::chrono::milliseconds kRepaintQuiet{12};
// Without the Damage extension: a fixed time for every client to repaint.
inline constexpr std::chrono::milliseconds kRepaintGrace{200};

// Use inside an X11ErrorScope, one thread at a time.
class RepaintWatch {
 public:
  // To be made just before the top-level windows are redirected: watches the
  // drawing to each of them from then on. Windows that a compositing manager
  // redirected before keep their contents, and are not watched.
  explicit RepaintWatch(X11CaptureConnection& connection);
  RepaintWatch(const RepaintWatch&) = delete;
  RepaintWatch& operator=(const RepaintWatch&) = delete;

  // The request that redirects the windows is the next one sent: what it
  // draws itself (what the screen showed, the windows' backgrounds) is no
  // repaint by a client.
  void redirecting();

  // Returns once the top-level window has repainted since the redirection
  // (or was not redirected by us, or kRepaintBound has passed). Throws
  // PlatformError when the connection is lost meanwhile.
  void await(Window top);

  // Whether the windows were already redirected by a compositing manager.
  [[nodiscard]] bool alreadyComposited() const { return alreadyComposited_; }

 private:
  struct Watch {
    Damage damage = None;
    std::chrono::steady_clock::time_point lastDrawn{};
  };
  void readEvents();
  [[nodiscard]] bool partlyHidden(Window top);
  void forget(std::map<Window, Watch>::iterator it);

  X11CaptureConnection& connection_;
  std::chrono::steady_clock::time_point since_;
  unsigned long redirectRequest_ = 0;
  bool alreadyComposited_ = false;
  bool fixedWait_ = false;
  int damageEvent_ = 0;
  std::map<Window, Watch> watches_;
};

}  // namespace X11Capture
