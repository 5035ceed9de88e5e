#include "platform/x11/client_frames.h"

#include <X11/Xatom.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/x11/app_facts.h"
#include "platform/x11/bound.h"
#include "platform/x11/client_area.h"
#include "platform/x11/connection.h"
#include "platform/x11/property.h"
#include "platform/x11/windows.h"

namespace {

// A connection kept between calls, dropped when it is lost or timed out.
struct Link {
  std::mutex mutex;
  X11Opener opener;
  std::unique_ptr<X11CaptureConnection> connection;
};

Link& link() {
  static auto* shared = new Link();  // lives as long as the process
  return *shared;
}

struct Owned {
  ClientGeometry geometry;
  bool chrome = false;
};

// Of a chrome type, or wholly outside the root window.
bool chrome(X11CaptureConnection& c, Window window, const ClientGeometry& geometry) {
  const X11Capture::Property type(c.display(), window, c.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM);
  const std::vector<unsigned long> types = type.items();
  if (!types.empty()) {
    for (const char* name : kChromeTypeAtoms) {
      if (types.front() == c.atom(name)) return true;
    }
  }
  XWindowAttributes root{};
  if (!XGetWindowAttributes(c.display(), c.root(), &root)) return false;
  const WindowRect& w = geometry.whole;
  return AppFacts::offScreen(static_cast<long>(w.x), static_cast<long>(w.y),
                             static_cast<long>(w.width), static_cast<long>(w.height), root.width,
                             root.height);
}

std::vector<Owned> windowsOf(X11CaptureConnection& c, std::int32_t pid) {
  std::vector<Owned> found;
  for (const CaptureWindow& window : X11Capture::listWindows(c)) {
    if (window.ownerPid != pid) continue;
    const auto id = static_cast<Window>(window.id);
    if (auto geometry = X11ClientArea::read(c, id)) {
      found.push_back(Owned{*geometry, chrome(c, id, *geometry)});
    }
  }
  return found;
}

}  // namespace

namespace X11ClientFrames {

namespace {

// The work on the shared connection, bounded; nothing without an answer.
template <typename Work>
auto onLink(Work work) -> std::optional<decltype(work(std::declval<X11CaptureConnection&>()))> {
  Link& l = link();
  const std::lock_guard lock(l.mutex);
  const X11ErrorScope scope;
  try {
    if (!l.connection) l.connection = l.opener.open(kX11AnswerBound);
    if (!l.connection) return std::nullopt;
  } catch (const PlatformError&) {
    return std::nullopt;
  }
  std::optional<decltype(work(*l.connection))> answer;
  X11Watchdog watchdog(*l.connection, kX11AnswerBound);
  try {
    answer = work(*l.connection);
  } catch (const PlatformError&) {
    answer.reset();
  }
  watchdog.stop();
  if (watchdog.fired() || l.connection->lost()) {
    l.connection.reset();
    return std::nullopt;
  }
  return answer;
}

}  // namespace

std::optional<Place> place(std::int32_t pid, const WindowRect& reported) {
  if (pid <= 0) return std::nullopt;
  auto found = onLink([&](X11CaptureConnection& c) -> std::optional<Place> {
    const std::vector<Owned> owned = windowsOf(c, pid);
    std::vector<ClientGeometry> geometries;
    geometries.reserve(owned.size());
    for (const Owned& window : owned) geometries.push_back(window.geometry);
    const auto area = X11ClientArea::scaledAreaFor(geometries, reported);
    if (!area) return std::nullopt;
    Place result{*area, false};
    for (const Owned& window : owned) {
      const WindowRect& client = window.geometry.client;
      if (client.x == area->client.x && client.y == area->client.y &&
          client.width == area->client.width && client.height == area->client.height) {
        result.chrome = window.chrome;
        break;
      }
    }
    return result;
  });
  return found ? *found : std::nullopt;
}

std::optional<WindowRect> clientArea(std::int32_t pid, const WindowRect& reported) {
  if (auto found = place(pid, reported)) return found->area.client;
  return std::nullopt;
}

bool ownsViewableWindow(std::int32_t pid) {
  if (pid <= 0) return false;
  auto owns = onLink([&](X11CaptureConnection& c) { return !windowsOf(c, pid).empty(); });
  return owns.value_or(false);
}

}  // namespace X11ClientFrames
