/*
 * Turns a snapshot of client windows into facts about the processes that own them. Both entry
 * points gather a process's windows and hand them to factsOf, which derives the activation policy,
 * the hidden state, a bundle id, a name and the identity lists. Window order matters: where
 * several windows offer a value, the earliest usable one is taken. Nothing is kept between calls;
 * command names and desktop entries come through the callbacks passed in.
 */
#include "platform/x11/app_facts.h"

#include <algorithm>

#include "common/utf8.h"
#include "platform/x11/app_identities.h"

namespace AppFacts {

bool offScreen(long x, long y, long width, long height, long rootWidth, long rootHeight) {
  // Right and bottom edges are exclusive: x = -100 with width 100 ends at 0 and shows nothing,
  // while width 101 still shows one column.
  return x + width <= 0 || y + height <= 0 || x >= rootWidth || y >= rootHeight;
}

bool chrome(const ClientWindow& window) {
  return window.type == WindowType::Chrome || window.offScreen;
}

bool ordinary(const ClientWindow& window) {
  if (window.overrideRedirect || chrome(window)) return false;
  // Type Other is neither chrome nor ordinary: alone it leaves its owner an accessory, yet it can
  // still make the app count as not hidden.
  return window.type == WindowType::Unset || window.type == WindowType::Normal ||
         window.type == WindowType::Dialog;
}

namespace {

bool pathFree(const std::string& text) { return text.find('/') == std::string::npos; }

using AppIdentities::asciiLower;

RunningApp factsOf(std::int32_t pid, const std::vector<const ClientWindow*>& owned,
                   std::int32_t activePid, const CommReader& comm, const DesktopLookup& desktop) {
  RunningApp app;
  app.pid = pid;
  app.active = pid == activePid;
  if (owned.empty()) {
    app.policy = ActivationPolicy::Prohibited;
  } else {
    app.policy = ActivationPolicy::Accessory;
    for (const ClientWindow* window : owned) {
      if (ordinary(*window)) app.policy = ActivationPolicy::Regular;
    }
  }
  // Stays true for a process with no windows or with chrome alone.
  app.hidden = true;
  for (const ClientWindow* window : owned) {
    if (window->viewable && !window->iconic && !chrome(*window)) app.hidden = false;
  }

  std::optional<std::string> applicationId;
  std::optional<DesktopMatch> entry;
  std::optional<std::string> className;
  // The three candidates are filled independently and may come from different windows; an
  // application id on the last window still outranks a desktop entry found on the first.
  for (const ClientWindow* window : owned) {
    std::vector<DesktopMatch> found;
    // The lookup may be omitted, and calling an empty std::function throws.
    if (desktop) found = desktop(*window);
    if (!applicationId && window->applicationId && pathFree(*window->applicationId)) {
      applicationId = window->applicationId;
    }
    if (!entry && !found.empty() && pathFree(found.front().id)) entry = found.front();
    if (!className && window->className && pathFree(*window->className)) {
      className = window->className;
    }
    AppIdentities::add(app.identities, window->applicationId);
    AppIdentities::add(app.identities, window->classInstance);
    AppIdentities::add(app.identities, window->className);
    AppIdentities::add(app.names, window->className);
    // Every entry that claims the window may refuse it; none can clear it.
    for (const DesktopMatch& match : found) {
      AppIdentities::add(app.identities, match.id);
      AppIdentities::add(app.names, match.name);
    }
  }
  if (applicationId) {
    app.bundleId = applicationId;
  } else if (entry) {
    app.bundleId = entry->id;
  } else if (className) {
    app.bundleId = asciiLower(*className);
  }
  if (entry && entry->name) {
    app.name = entry->name;
  } else {
    // Unlike the bundle id, the name may hold '/'.
    for (const ClientWindow* window : owned) {
      if (window->className) {
        app.name = window->className;
        break;
      }
    }
  }
  if (!app.name) app.name = comm(pid);
  return app;
}

// The pointers refer into the snapshot, so they must not outlive it.
std::vector<const ClientWindow*> ownedBy(std::int32_t pid, const WindowSnapshot& snapshot) {
  std::vector<const ClientWindow*> owned;
  for (const ClientWindow& window : snapshot.windows) {
    if (window.pid == pid) owned.push_back(&window);
  }
  return owned;
}

}  // namespace

std::vector<RunningApp> list(const WindowSnapshot& snapshot, const CommReader& comm,
                             const DesktopLookup& desktop) {
  std::vector<std::int32_t> pids;
  for (const ClientWindow& window : snapshot.windows) {
    // Windows of unknown owner would otherwise be merged into one app.
    if (window.pid <= 0) continue;
    if (std::find(pids.begin(), pids.end(), window.pid) == pids.end()) pids.push_back(window.pid);
  }
  std::vector<RunningApp> apps;
  apps.reserve(pids.size());
  for (std::int32_t pid : pids) {
    apps.push_back(factsOf(pid, ownedBy(pid, snapshot), snapshot.activePid, comm, desktop));
  }
  return apps;
}

RunningApp forProcess(std::int32_t pid, const WindowSnapshot& snapshot, const CommReader& comm,
                      const DesktopLookup& desktop) {
  std::vector<const ClientWindow*> owned;
  if (pid > 0) owned = ownedBy(pid, snapshot);
  return factsOf(pid, owned, snapshot.activePid, comm, desktop);
}

std::optional<std::string> text(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  return Utf8::repair(bytes);
}

WmClass parseWmClass(std::string_view bytes) {
  std::size_t end = bytes.find('\0');
  std::string_view instance = bytes.substr(0, end);
  // npos + 1 wraps to 0, so without this test bytes lacking a NUL would come back as both instance
  // and class. With "ab\0Cd\0", end is 2 and the rest starts at 3, giving "Cd".
  std::string_view rest =
      end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
  std::string_view className = rest.substr(0, rest.find('\0'));
  return WmClass{text(instance), text(className)};
}

}  // namespace AppFacts
