/*
 * Finds which X window of a process a toolkit's window stands for, by its reported frame or by its
 * title. place() and clientArea() read the process's windows through windowsOf() and match against
 * that list; placeReported() and placeTitled() take a list already read and need no server. Server
 * access goes through onLink(), which serialises callers on one shared connection, bounds the wait
 * and turns a PlatformError into an absent answer. The connection opens on first use and is
 * dropped once lost or late, so that a later call opens a new one.
 */
#include "platform/x11/client_frames.h"

#include <X11/Xatom.h>

#include <algorithm>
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
  // Held by onLink() through opening and work alike. Work run there must not call onLink() again,
  // directly or through windowsOf(), since this mutex is not recursive.
  std::mutex mutex;
  X11Opener opener;
  std::unique_ptr<X11CaptureConnection> connection;
};

Link& link() {
  // Never deleted, so no destructor at process exit can pull the mutex or connection from under a
  // thread still inside onLink().
  static auto* shared = new Link();  // lives as long as the process
  return *shared;
}

// Of a chrome type, or wholly outside the root window.
bool chrome(X11CaptureConnection& c, Window window, const ClientGeometry& geometry) {
  const X11Capture::Property type(c.display(), window, c.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM);
  const std::vector<unsigned long> types = type.items();
  if (!types.empty()) {
    for (const char* name : kChromeTypeAtoms) {
      // Only the first listed type counts, as the list is in order of preference: a window naming
      // a chrome type second is not chrome by its type.
      if (types.front() == c.atom(name)) return true;
    }
  }
  XWindowAttributes root{};
  // With no root size to compare against, the window counts as not chrome.
  if (!XGetWindowAttributes(c.display(), c.root(), &root)) return false;
  const WindowRect& w = geometry.whole;
  return AppFacts::offScreen(static_cast<long>(w.x), static_cast<long>(w.y),
                             static_cast<long>(w.width), static_cast<long>(w.height), root.width,
                             root.height);
}

std::vector<X11ClientFrames::OwnedWindow> ownedBy(X11CaptureConnection& c, std::int32_t pid) {
  std::vector<X11ClientFrames::OwnedWindow> found;
  for (const CaptureWindow& window : X11Capture::listWindows(c)) {
    if (window.ownerPid != pid) continue;
    const auto id = static_cast<Window>(window.id);
    // A window that vanished since the listing has no geometry and is left out; the others are
    // still returned.
    if (auto geometry = X11ClientArea::read(c, id)) {
      found.push_back({*geometry, window.title.value_or(""), chrome(c, id, *geometry)});
    }
  }
  return found;
}

// Exact, without the tolerance used for reported frames: both sides are expected to be client
// areas as read from the server. A window that moved by one pixel since its `taken` entry was read
// no longer equals it.
bool same(const WindowRect& a, const WindowRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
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
    // The failed work costs only its answer; the connection is kept unless the check below finds
    // it late or lost.
    answer.reset();
  }
  watchdog.stop();
  // Tested even when the work returned normally: an answer completed just as the bound ran out is
  // discarded along with the connection.
  if (watchdog.fired() || l.connection->lost()) {
    l.connection.reset();
    return std::nullopt;
  }
  return answer;
}

}  // namespace

std::optional<Place> placeReported(const std::vector<OwnedWindow>& owned,
                                   const WindowRect& reported) {
  std::vector<ClientGeometry> geometries;
  geometries.reserve(owned.size());
  for (const OwnedWindow& window : owned) geometries.push_back(window.geometry);
  const auto area = X11ClientArea::scaledAreaFor(geometries, reported);
  if (!area) return std::nullopt;
  Place result{*area, false};
  // scaledAreaFor() does not say which window it chose, so the window is found again by its client
  // area. If two share the same one, the first gives the chrome flag.
  for (const OwnedWindow& window : owned) {
    if (same(window.geometry.client, area->client)) {
      result.chrome = window.chrome;
      break;
    }
  }
  return result;
}

std::optional<Place> placeTitled(const std::vector<OwnedWindow>& owned, std::string_view title,
                                 const std::vector<WindowRect>& taken) {
  // An empty title tells no window apart, and two windows with one title
  // (two documents both untitled, a dialog named as its app) are told apart
  // by nothing here: a guess could give one window the other's frame and
  // pixels, so there is no match.
  if (title.empty() || title.size() > kMaxMatchedTitle) return std::nullopt;
  const OwnedWindow* found = nullptr;
  for (const OwnedWindow& window : owned) {
    if (window.title.size() != title.size() || window.title != title) continue;
    // Taken windows are skipped before the check for a second match. With two windows titled
    // "Notes", one of them taken, the other is the match; with neither taken there is none.
    if (std::any_of(taken.begin(), taken.end(),
                    [&](const WindowRect& t) { return same(t, window.geometry.client); })) {
      continue;
    }
    if (found != nullptr) return std::nullopt;
    found = &window;
  }
  if (found == nullptr) return std::nullopt;
  const WindowRect& client = found->geometry.client;
  // No reported frame was compared, so the scale is 1 and the client area stands in as the matched
  // rectangle.
  return Place{{client, 1, client}, found->chrome};
}

// An empty list means the server answered and pid owns no such window; an absent one means there
// was no answer, or pid was not positive.
std::optional<std::vector<OwnedWindow>> windowsOf(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  return onLink([&](X11CaptureConnection& c) { return ownedBy(c, pid); });
}

std::optional<Place> place(std::int32_t pid, const WindowRect& reported) {
  // Reads the windows afresh on each call. To match several frames against one state, call
  // windowsOf() once and placeReported() for each.
  if (auto owned = windowsOf(pid)) return placeReported(*owned, reported);
  return std::nullopt;
}

std::optional<WindowRect> clientArea(std::int32_t pid, const WindowRect& reported) {
  if (auto found = place(pid, reported)) return found->area.client;
  return std::nullopt;
}

bool ownsViewableWindow(std::int32_t pid) {
  if (pid <= 0) return false;
  const auto owned = windowsOf(pid);
  // False therefore also covers a server that gave no answer, not just a process without windows.
  return owned && !owned->empty();
}

}  // namespace X11ClientFrames
