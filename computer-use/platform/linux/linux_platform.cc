#include "platform/linux/linux_platform.h"

#include <algorithm>
#include <cmath>

#include "platform/atspi/accessibility.h"
#include "platform/wayland/compositor_window_places.h"
#include "platform/wayland/framed_accessibility.h"
#include "platform/wayland/gnome/running_apps.h"
#include "platform/wayland/gnome/screen_capture.h"
#include "platform/wayland/kwin/screen_capture.h"
#include "platform/wayland/kwin/source.h"
#include "platform/wayland/no_capture.h"
#include "platform/wayland/running_apps.h"
#include "platform/wayland/toolkit_origin.h"
#include "platform/wayland/wlr/screen_capture.h"
#include "platform/x11/client_frames.h"
#include "platform/x11/display_connection.h"
#include "platform/x11/framed_accessibility.h"
#include "platform/x11/override_redirect.h"
#include "platform/x11/window_owner.h"
#include "platform/x11/window_reader.h"

namespace {

// Whether the process owns an X11 client window (an Xwayland client).
bool ownsX11Window(std::int32_t pid) {
  X11DisplayConnection connection;
  if (!connection.display()) return false;
  for (const ClientWindow& window : X11Windows::read(connection.display()).windows) {
    if (window.pid == pid) return true;
  }
  return false;
}

// The X server's owners of the Xwayland windows; 0 where it cannot say.
void x11Owners(std::vector<CompositorWindow>& windows) {
  if (std::none_of(windows.begin(), windows.end(),
                   [](const CompositorWindow& w) { return w.xwayland; })) {
    return;
  }
  X11DisplayConnection connection;
  std::optional<X11WindowOwners> owners;
  if (connection.display()) owners.emplace(connection.display());
  for (CompositorWindow& window : windows) {
    if (!window.xwayland) continue;
    window.pid = owners && window.x11Window != 0 ? owners->pidOf(window.x11Window) : 0;
  }
}

// KWin gives an Xwayland window's frame with its decoration: the X server
// says where the client area is inside it.
void x11OwnersAndAreas(std::vector<CompositorWindow>& windows) {
  x11Owners(windows);
  for (CompositorWindow& window : windows) {
    if (!window.xwayland || window.pid <= 0) continue;
    if (auto area = X11ClientFrames::clientArea(window.pid, window.content)) window.content = *area;
  }
}

}  // namespace

LinuxPlatform::LinuxPlatform() : LinuxPlatform(WaylandSession::detect()) {}

LinuxPlatform::LinuxPlatform(DetectedSession session)
    : kind_(session.kind), system_(makeLinuxSystemFacts()), identity_(makeLinuxCodeIdentity()) {
  if (kind_ == SessionKind::X11) {
    accessibility_ = std::make_unique<X11FramedAccessibility>(makeLinuxAccessibility());
    apps_ = makeLinuxRunningApps();
    capture_ = makeLinuxScreenCapture();
    return;
  }
  // Wayland: the compositor's windows (when it has a source) place the
  // native clients' windows; Xwayland clients keep the X11 rules.
  const auto* kwin = dynamic_cast<const KWinSource*>(session.compositor.get());
  std::shared_ptr<KWinBus> kwinBus = kwin != nullptr ? kwin->bus() : nullptr;
  auto windows = std::make_shared<WaylandWindows>(
      std::move(session.compositor), ownsX11Window,
      kind_ == SessionKind::WaylandKWin ? x11OwnersAndAreas : x11Owners);
  AtspiAccessibility::Options options;
  options.windowRelative = [windows](std::int32_t pid) { return windows->native(pid); };
  const bool kwinSession = kind_ == SessionKind::WaylandKWin;
  options.placer = [windows, kwinSession](std::int32_t pid, const std::string& title,
                                          std::int32_t width,
                                          std::int32_t height) -> std::optional<X11ClientWindow> {
    if (!windows->native(pid)) return X11ClientOrigin::find(pid, title, width, height);
    if (!windows->hasSource()) return X11ClientWindow{0, 0, width, height, title};
    auto match = windows->match(pid, title, width, height);
    if (!match) return std::nullopt;
    // KWin says where the client's surface is, and the toolkits (GTK 3 and
    // Qt 5 alike) count from its origin there.
    if (kwinSession && match->buffer) {
      return X11ClientWindow{static_cast<std::int32_t>(std::lround(match->buffer->x)),
                             static_cast<std::int32_t>(std::lround(match->buffer->y)),
                             static_cast<std::int32_t>(match->content.width),
                             static_cast<std::int32_t>(match->content.height), title};
    }
    return WaylandToolkitOrigin::place(*match, width, height, title);
  };
  auto atspi = std::make_unique<AtspiAccessibility>(options);
  apps_ = makeWaylandRunningApps(windows, *atspi);
  if (kind_ == SessionKind::WaylandGnome) apps_ = makeGnomeRunningApps(std::move(apps_));
  accessibility_ = std::make_unique<WaylandFramedAccessibility>(
      std::make_unique<X11FramedAccessibility>(std::move(atspi)), windows);
  // wlroots compositors copy the screen where the compositor says each window
  // is; known only by its screencopy global, the windows' places are unknown
  // and the X11 capture serves the Xwayland windows.
  if (kwinBus) {
    // KWin captures each window's own buffer through its screenshot interface.
    capture_ = std::make_unique<KWinScreenCapture>(kwinBus, windows);
  } else if (kind_ == SessionKind::WaylandGnome) {
    capture_ = std::make_unique<GnomeScreenCapture>(session.gnome);
  } else if (kind_ == SessionKind::WaylandWlroots && windows->hasSource()) {
    capture_ = std::make_unique<WlrScreenCapture>(
        std::make_shared<CompositorWindowPlaces>(windows, X11OverrideRedirect::shownOnDisplay));
  } else if (kind_ == SessionKind::WaylandWlroots) {
    capture_ = makeLinuxScreenCapture();
  } else {
    capture_ = makeWaylandNoCapture();
  }
}

Platform LinuxPlatform::platform() {
  return Platform{*system_, *accessibility_, *apps_, *capture_, *identity_};
}
