#pragma once
// Which running apps an agent may see, and the "apps" list. Every operation
// that addresses one app by process id starts with runningApp, so an app that
// the list would not show cannot be inspected either.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "platform/platform.h"

namespace Inspect {

// A regular app that is neither this process nor the parent application and
// that the deny list does not name: by any of its ids or names, nor by the
// name of a file its process runs (a process that would not say what it
// runs cannot be cleared). apps() and runningApp() also refuse an app whose
// process runs a file that a deny-listed installed app starts.
[[nodiscard]] bool visible(const RunningApp& app, std::int32_t parentPid);

// An app's name or id as replies show it: clipped as titles are, "" when
// unknown. Both come from the app's own windows and files.
[[nodiscard]] std::string shownText(const std::optional<std::string>& text);
// The pids of the visible apps, in the system's order. Never fails.
[[nodiscard]] std::vector<std::int32_t> visiblePids(std::int32_t parentPid, Platform& platform);

// One entry ("pid", "bundleId", "name", "active", "hidden") per visible app,
// in the system's order. Never fails.
[[nodiscard]] Json::Value apps(std::int32_t parentPid, Platform& platform,
                               Json::Allocator& allocator);

// The app with this pid. Throws InspectError "not-running" when no app has
// it and "never" when the app is not visible (whatever the reason).
[[nodiscard]] RunningApp runningApp(std::int32_t pid, std::int32_t parentPid, Platform& platform);

}  // namespace Inspect
