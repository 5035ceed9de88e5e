#include "platform/x11/client_frames.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/x11/bound.h"
#include "platform/x11/client_area.h"
#include "platform/x11/connection.h"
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

std::vector<ClientGeometry> windowsOf(X11CaptureConnection& c, std::int32_t pid) {
  std::vector<ClientGeometry> found;
  for (const CaptureWindow& window : X11Capture::listWindows(c)) {
    if (window.ownerPid != pid) continue;
    if (auto geometry = X11ClientArea::read(c, static_cast<Window>(window.id))) {
      found.push_back(*geometry);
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

std::optional<WindowRect> clientArea(std::int32_t pid, const WindowRect& reported) {
  const auto found = scaledArea(pid, reported);
  if (!found) return std::nullopt;
  return found->client;
}

std::optional<X11ClientArea::ScaledArea> scaledArea(std::int32_t pid, const WindowRect& reported) {
  if (pid <= 0) return std::nullopt;
  auto area = onLink([&](X11CaptureConnection& c) {
    return X11ClientArea::scaledAreaFor(windowsOf(c, pid), reported);
  });
  return area ? *area : std::nullopt;
}

bool ownsViewableWindow(std::int32_t pid) {
  if (pid <= 0) return false;
  auto owns = onLink([&](X11CaptureConnection& c) { return !windowsOf(c, pid).empty(); });
  return owns.value_or(false);
}

}  // namespace X11ClientFrames
