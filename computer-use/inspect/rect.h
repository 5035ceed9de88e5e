#pragma once
// A rectangle of doubles as the rectangle dictionary {"x", "y", "w", "h"} of
// 64-bit integers.

#include <optional>

#include "common/json.h"
#include "platform/screen_capture.h"

namespace Inspect {

// x and y as delivered, w and h as the normalised extents (never negative),
// each rounded half away from zero. Nothing when a value is not finite or
// its rounding lies outside the signed 64-bit range: such a frame is left
// out of the record rather than reported wrongly.
[[nodiscard]] std::optional<Json::Value> rect(const WindowRect& frame, Json::Allocator& allocator);

}  // namespace Inspect
