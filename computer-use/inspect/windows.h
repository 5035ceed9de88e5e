#pragma once
// An app's windows: the guarded access to its window elements, the title
// rule, and the "windows" list.

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "platform/platform.h"

namespace Inspect {

// The app's window elements in the service's order; empty when "AXWindows"
// is absent or not a list of elements. Throws InspectError
// "no-accessibility" when this process may not read other apps.
[[nodiscard]] std::vector<ElementRef> axWindows(std::int32_t pid, Platform& platform);

// "AXTitle" clipped to 300 characters and 2,400 bytes; "" when absent, empty
// or not a text.
[[nodiscard]] std::string title(const ElementRef& window, Platform& platform);

// One entry per window: "window", "title", and "frame", "minimized", "main"
// when readable. Throws InspectError from runningApp, then from axWindows.
[[nodiscard]] Json::Value windows(std::int32_t pid, std::int32_t parentPid, Platform& platform,
                                  Json::Allocator& allocator);

}  // namespace Inspect
