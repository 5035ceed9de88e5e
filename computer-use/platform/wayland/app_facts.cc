/*
 * Merges compositor windows and accessible apps into one record per process. `list` collects the
 * distinct pids that still exist, then hands each one's windows and accessible entry to `factsOf`.
 * There, single-valued facts such as the bundle id take the first usable candidate in a fixed
 * precedence, while identities and names gather from every source. No state is kept between calls.
 */
#include "platform/wayland/app_facts.h"

#include <algorithm>
#include <string>

#include "platform/x11/app_identities.h"

namespace WaylandAppFacts {
namespace {

bool pathFree(const std::optional<std::string>& text) {
  return text && !text->empty() && text->find('/') == std::string::npos;
}

using AppIdentities::asciiLower;

// The desktop entry a window (or an app known only by its accessible name)
// belongs to, asked as the X11 rules ask it.
std::vector<DesktopMatch> entriesOf(const DesktopLookup& desktop,
                                    const std::optional<std::string>& appId,
                                    const std::optional<std::string>& instance,
                                    const std::optional<std::string>& className) {
  // `list` defaults the lookup to null, in which case nothing matches and the other sources
  // decide.
  if (!desktop) return {};
  ClientWindow window;
  window.applicationId = appId;
  window.classInstance = instance;
  window.className = className;
  return desktop(window);
}

RunningApp factsOf(std::int32_t pid, const std::vector<const CompositorWindow*>& owned,
                   bool compositor, const AccessibleApp* accessible, const CommReader& comm,
                   const DesktopLookup& desktop) {
  RunningApp app;
  app.pid = pid;
  // A window source alone decides policy and activity: the accessible entry's own flags are
  // ignored even when the process owns no window.
  if (compositor) {
    // Chrome the compositor names (a dock, a menu, a splash) is no app's window.
    app.policy = ActivationPolicy::Accessory;
    // Starts true so that a single visible window clears it: of two windows with one visible, the
    // app is not hidden.
    app.hidden = true;
    for (const CompositorWindow* window : owned) {
      if (window->chrome) continue;
      app.policy = ActivationPolicy::Regular;
      if (window->focused) app.active = true;
      if (window->visible) app.hidden = false;
    }
    // With no windows, or only chrome, nothing cleared the initial true, so it is reset here: an
    // accessory is never reported as hidden.
    if (app.policy != ActivationPolicy::Regular) app.hidden = false;
  } else if (accessible) {
    app.policy = accessible->windowed ? ActivationPolicy::Regular : ActivationPolicy::Accessory;
    app.active = accessible->active;
  }

  std::optional<std::string> appId;
  std::optional<DesktopMatch> entry;
  std::optional<std::string> className;
  // Every entry that claims the app may refuse it; none can clear it.
  auto claim = [&app](const std::vector<DesktopMatch>& found) {
    for (const DesktopMatch& match : found) {
      AppIdentities::add(app.identities, match.id);
      AppIdentities::add(app.names, match.name);
    }
  };
  for (const CompositorWindow* window : owned) {
    auto found = entriesOf(desktop, window->appId, window->x11Instance, window->x11Class);
    // The first usable value wins across windows. One holding a slash is passed over here, yet
    // still joins the identities below.
    if (!appId && pathFree(window->appId)) appId = window->appId;
    // Only the front match of each window can become the entry; the others still count through
    // `claim`.
    if (!entry && !found.empty() && pathFree(found.front().id)) entry = found.front();
    if (!className && pathFree(window->x11Class)) className = window->x11Class;
    AppIdentities::add(app.identities, window->appId);
    AppIdentities::add(app.identities, window->x11Instance);
    AppIdentities::add(app.identities, window->x11Class);
    AppIdentities::add(app.names, window->x11Class);
    claim(found);
  }
  const std::optional<std::string> accessibleName =
      accessible ? accessible->name : std::optional<std::string>();
  if (accessibleName) {
    // The accessible name is looked up in the place of a class instance, and supplies the entry
    // only if no window did.
    auto found = entriesOf(desktop, std::nullopt, accessibleName, std::nullopt);
    if (!entry && !found.empty() && pathFree(found.front().id)) entry = found.front();
    claim(found);
  }
  AppIdentities::add(app.identities, accessibleName);
  AppIdentities::add(app.names, accessibleName);

  if (appId) {
    app.bundleId = appId;
  } else if (entry) {
    app.bundleId = entry->id;
  } else if (className) {
    app.bundleId = asciiLower(*className);
  } else if (pathFree(accessibleName)) {
    app.bundleId = accessibleName;
  }
  // Independent of the id chosen above: an app with its own app id still takes the entry's name.
  // An entry without a name falls through to the next source.
  if (entry && entry->name) {
    app.name = entry->name;
  } else if (accessibleName) {
    app.name = accessibleName;
  } else if (className) {
    app.name = className;
  } else {
    app.name = comm(pid);
  }
  return app;
}

}  // namespace

std::vector<RunningApp> list(const std::optional<std::vector<CompositorWindow>>& windows,
                             const std::vector<AccessibleApp>& accessible, const CommReader& comm,
                             const std::function<bool(std::int32_t pid)>& exists,
                             const DesktopLookup& desktop) {
  std::vector<std::int32_t> pids;
  auto add = [&pids](std::int32_t pid) {
    if (pid > 0 && std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
  };
  if (windows) {
    for (const CompositorWindow& window : *windows) add(window.pid);
  }
  for (const AccessibleApp& app : accessible) add(app.pid);
  // Runs after duplicates are dropped, so `exists` is asked once per pid.
  std::erase_if(pids, [&exists](std::int32_t pid) { return !exists(pid); });

  std::vector<RunningApp> apps;
  apps.reserve(pids.size());
  for (std::int32_t pid : pids) {
    std::vector<const CompositorWindow*> owned;
    if (windows) {
      // The pointers refer into the caller's vector, which stays unchanged throughout the call.
      for (const CompositorWindow& window : *windows) {
        if (window.pid == pid) owned.push_back(&window);
      }
    }
    const AccessibleApp* known = nullptr;
    for (const AccessibleApp& app : accessible) {
      // If several accessible entries share a pid, the first one is used and the rest are ignored.
      if (app.pid == pid) {
        known = &app;
        break;
      }
    }
    // Whether a source exists is passed separately, because an empty `owned` could mean either no
    // source or no window.
    apps.push_back(factsOf(pid, owned, windows.has_value(), known, comm, desktop));
  }
  return apps;
}

}  // namespace WaylandAppFacts
