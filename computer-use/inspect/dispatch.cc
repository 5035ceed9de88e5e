#include "inspect/dispatch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "capture/shot.h"
#include "common/inspect_error.h"
#include "inspect/apps.h"
#include "inspect/node_tree.h"
#include "inspect/state.h"
#include "inspect/status.h"
#include "inspect/windows.h"

namespace Dispatch {
namespace {

constexpr std::int64_t defaultNodes = 400;

// How long one request may take (the README states these). Past it, other
// apps are not asked anything more, and "state" returns what it has, marked
// truncated.
constexpr auto stateTime = std::chrono::seconds(10);
constexpr auto requestTime = std::chrono::seconds(5);

// A number outside the target integer range counts as no number at all, as
// does a boolean; the fraction of a number in range is dropped.
std::optional<std::int64_t> integerParam(const Json::Value& params, std::string_view key,
                                         std::int64_t min, std::int64_t max) {
  const Json::Value* value = Json::member(params, key);
  if (value == nullptr) return std::nullopt;
  return Json::integer(*value, min, max);
}

std::int32_t pidParam(const Json::Value& params) {
  auto pid = integerParam(params, "pid", std::numeric_limits<std::int32_t>::min(),
                          std::numeric_limits<std::int32_t>::max());
  if (!pid || *pid < 1) throw InspectError("bad-args", "pid is required.");
  return static_cast<std::int32_t>(*pid);
}

// A client may ask for a smaller screenshot than the size rule gives:
// "pixelsPerPoint" (a number above 0, above 2 counts as 2; or "display", the
// display's own density where the window is, at most 2) and "maxImageSide"
// (pixels of the longer side, a number of at least 1; above 1568 counts as
// 1568). Anything else leaves the rule as it is.
Inspect::CaptureSize captureSize(const Json::Value& params) {
  Inspect::CaptureSize size;
  const Json::Value* perPoint = Json::member(params, "pixelsPerPoint");
  if (perPoint != nullptr && perPoint->IsNumber() && perPoint->GetDouble() > 0.0) {
    size.pixelsPerPoint = std::min(perPoint->GetDouble(), Inspect::kMostPixelsPerPoint);
  } else if (perPoint != nullptr && perPoint->IsString() &&
             std::string_view(perPoint->GetString(), perPoint->GetStringLength()) == "display") {
    size.displayDensity = true;
  }
  const Json::Value* side = Json::member(params, "maxImageSide");
  if (side != nullptr && side->IsNumber() && side->GetDouble() >= 1.0) {
    size.longestSide = std::min(std::floor(side->GetDouble()), Inspect::kLongestCaptureSide);
  }
  return size;
}

constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

}  // namespace

Json::Value handle(std::string_view method, const Json::Value& params, std::int32_t parentPid,
                   Platform& platform, Json::Allocator& allocator) {
  auto deadline = std::chrono::steady_clock::now() + (method == "state" ? stateTime : requestTime);
  platform.accessibility.setDeadline(deadline);
  if (method == "status") return Inspect::status(platform, allocator);
  if (method == "request") {
    const Json::Value* what = Json::member(params, "what");
    std::string_view text;
    if (what != nullptr && what->IsString()) {
      text = std::string_view(what->GetString(), what->GetStringLength());
    }
    return Inspect::request(text, platform, allocator);
  }
  if (method == "apps") return Inspect::apps(parentPid, platform, allocator);
  if (method == "windows") {
    std::int32_t pid = pidParam(params);
    return Inspect::windows(pid, parentPid, platform, allocator);
  }
  if (method == "state") {
    // The pid first: without one, no other parameter is looked at.
    std::int32_t pid = pidParam(params);
    std::optional<std::int64_t> window = integerParam(params, "window", int64Min, int64Max);
    std::int64_t budget =
        integerParam(params, "maxNodes", int64Min, int64Max).value_or(defaultNodes);
    budget = std::clamp(budget, Inspect::minNodes, Inspect::maxNodes);
    const Json::Value* flag = Json::member(params, "screenshot");
    bool screenshot = flag != nullptr && flag->IsBool() && flag->GetBool();
    Inspect::CaptureSize size = captureSize(params);
    // A copy of the screen may show the windows of the apps the agent may see.
    Inspect::Shooter shooter = [size, parentPid](std::int32_t shotPid, const WindowRect& frame,
                                                 const std::optional<std::string>& title,
                                                 Platform& where) {
      return Inspect::shot(shotPid, frame, title, where, size,
                           [parentPid, &where] { return Inspect::visiblePids(parentPid, where); });
    };
    return Inspect::state(pid, parentPid, window, budget, screenshot, platform, allocator, shooter,
                          deadline);
  }
  throw InspectError("unknown-method", "Unknown method " + std::string(method) + ".");
}

}  // namespace Dispatch
