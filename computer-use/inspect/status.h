#pragma once
// Permission status and permission prompts.

#include <string_view>

#include "common/json.h"
#include "platform/platform.h"

namespace Inspect {

// Whether version is at least minimum, compared component by component.
[[nodiscard]] constexpr bool versionAtLeast(const OsVersion& version, const OsVersion& minimum) {
  if (version.major != minimum.major) return version.major > minimum.major;
  if (version.minor != minimum.minor) return version.minor > minimum.minor;
  return version.patch >= minimum.patch;
}

// Whether window screenshots can be taken on this system at all.
[[nodiscard]] inline bool screenshotsSupported(Platform& platform) {
  return platform.system.screenshotsSupported();
}

// The status record: "accessibility", "screenRecording", "macos", "screenshots".
[[nodiscard]] Json::Value status(Platform& platform, Json::Allocator& allocator);

// Shows the prompt for "accessibility" or "screenRecording" (exact texts; any
// other text shows nothing), then returns a fresh status.
[[nodiscard]] Json::Value request(std::string_view what, Platform& platform,
                                  Json::Allocator& allocator);

}  // namespace Inspect
