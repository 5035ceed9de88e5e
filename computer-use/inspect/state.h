#pragma once
// The window state: one window's app, title, frame, accessibility elements
// and, on request, a screenshot.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/json.h"
#include "platform/platform.h"

namespace Inspect {

// Takes the screenshot: the shape of Inspect::shot.
using Shooter = std::function<std::string(std::int32_t pid, const WindowRect& frame,
                                          const std::optional<std::string>& title, Platform&)>;

using Deadline = std::chrono::steady_clock::time_point;

// The state record. window absent chooses the first window whose "AXMain" is
// true, else window 0; budget lies in 1..1500. Past deadline the walk stops
// and the record says "truncated". Throws InspectError
// ("not-running", "never", "no-accessibility", "no-window", "bad-args"), in
// that order of checks. A screenshot's InspectError becomes
// "screenshotError"; any other error of the screenshot propagates.
[[nodiscard]] Json::Value state(std::int32_t pid, std::int32_t parentPid,
                                std::optional<std::int64_t> window, std::int64_t budget,
                                bool screenshot, Platform& platform, Json::Allocator& allocator,
                                Deadline deadline = Deadline::max());

// The same with the screenshot taken by shooter (tests replace the capture).
[[nodiscard]] Json::Value state(std::int32_t pid, std::int32_t parentPid,
                                std::optional<std::int64_t> window, std::int64_t budget,
                                bool screenshot, Platform& platform, Json::Allocator& allocator,
                                const Shooter& shooter, Deadline deadline = Deadline::max());

}  // namespace Inspect
