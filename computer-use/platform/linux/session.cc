#include "platform/linux/session.h"

#include <chrono>
#include <cstdlib>

#include "platform/platform_error.h"
#include "platform/wayland/kwin/source.h"
#include "platform/wayland/sway/ipc.h"
#include "platform/wayland/wlr/screencopy.h"

namespace WaylandSession {

DetectedSession detect(const EnvironmentReader& environment, const SwayProbe& swayAnswers,
                       const ScreencopyProbe& hasScreencopy, const KWinProbe& kwin) {
  DetectedSession session;
  if (environment("WAYLAND_DISPLAY").empty() && environment("WAYLAND_SOCKET").empty()) {
    return session;
  }
  session.kind = SessionKind::WaylandOther;
  const std::string sway = environment("SWAYSOCK");
  if (SwayIpc::usablePath(sway) && swayAnswers(sway)) {
    session.kind = SessionKind::WaylandWlroots;
    session.compositor = std::make_unique<SwaySource>(sway);
  } else if (auto source = kwin ? kwin() : nullptr) {
    session.kind = SessionKind::WaylandKWin;
    session.compositor = std::move(source);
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
      []() -> std::unique_ptr<CompositorSource> {
        auto source = makeKWinSource();
        if (!source->reachable()) return nullptr;
        return source;
      });
}

const char* name(SessionKind kind) {
  switch (kind) {
    case SessionKind::X11:
      return "x11";
    case SessionKind::WaylandWlroots:
      return "wayland-wlroots";
    case SessionKind::WaylandKWin:
      return "wayland-kwin";
    case SessionKind::WaylandOther:
      return "wayland";
  }
  return "x11";
}

}  // namespace WaylandSession
