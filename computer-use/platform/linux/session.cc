#include "platform/linux/session.h"

#include <chrono>
#include <cstdlib>

#include "platform/atspi/bus_address.h"
#include "platform/platform_error.h"
#include "platform/wayland/gnome/source.h"
#include "platform/wayland/sway/ipc.h"
#include "platform/wayland/wlr/screencopy.h"

namespace WaylandSession {

DetectedSession detect(const EnvironmentReader& environment, const SwayProbe& swayAnswers,
                       const ScreencopyProbe& hasScreencopy, const GnomeProbe& gnome) {
  DetectedSession session;
  if (environment("WAYLAND_DISPLAY").empty() && environment("WAYLAND_SOCKET").empty()) {
    return session;
  }
  session.kind = SessionKind::WaylandOther;
  const std::string sway = environment("SWAYSOCK");
  if (SwayIpc::usablePath(sway) && swayAnswers(sway)) {
    session.kind = SessionKind::WaylandWlroots;
    session.compositor = std::make_unique<SwaySource>(sway);
    return session;
  }
  if (GnomeFound found = gnome ? gnome() : GnomeFound{}; found.service) {
    session.kind = SessionKind::WaylandGnome;
    if (found.extension) session.compositor = std::make_unique<GnomeSource>(found.service);
    session.gnome = std::move(found.service);
  } else if (hasScreencopy && hasScreencopy()) {
    session.kind = SessionKind::WaylandWlroots;
  }
  return session;
}

DetectedSession detect() {
  return detect(
      [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
      },
      [](const std::string& path) { return SwaySource(path).reachable(); },
      [] {
        // A compositor that does not answer within a second is not waited for.
        try {
          return WlrScreencopy::connect(std::chrono::steady_clock::now() + std::chrono::seconds(1))
              ->canCopy();
        } catch (const PlatformError&) {
          return false;
        }
      },
      [] {
        // XDG_CURRENT_DESKTOP is only a hint: the shell on the bus decides.
        GnomeFound found;
        const std::string address = AtspiBus::sessionAddress();
        if (address.empty()) return found;
        auto service = std::make_shared<GnomeShellService>(address);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        if (!service->shellPresent(until)) return found;
        found.extension = service->serviceAnswers(until);
        found.service = std::move(service);
        return found;
      });
}

const char* name(SessionKind kind) {
  switch (kind) {
    case SessionKind::X11:
      return "x11";
    case SessionKind::WaylandWlroots:
      return "wayland-wlroots";
    case SessionKind::WaylandGnome:
      return "wayland-gnome";
    case SessionKind::WaylandOther:
      return "wayland";
  }
  return "x11";
}

}  // namespace WaylandSession
