/*
 * Turns a frame of doubles into a JSON object of whole numbers, or into nothing if one of the four
 * does not fit.
 */
#include "inspect/rect.h"

#include <cmath>
#include <cstdint>

namespace Inspect {
namespace {

std::optional<std::int64_t> rounded(double value) {
  double r = std::round(value);  // halves away from zero
  // -2^63 and 2^63 are exact doubles; NaN fails both comparisons.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return std::nullopt;
  // Converting a double outside the target's range is undefined behaviour, so the check has to
  // come first.
  return static_cast<std::int64_t>(r);
}

}  // namespace

std::optional<Json::Value> rect(const WindowRect& frame, Json::Allocator& allocator) {
  auto x = rounded(frame.x);
  auto y = rounded(frame.y);
  // The sign goes before rounding: a width of -20.5 gives 21, while an x of -20.5 gives -21.
  auto w = rounded(std::fabs(frame.width));
  auto h = rounded(std::fabs(frame.height));
  if (!x || !y || !w || !h) return std::nullopt;
  Json::Value dictionary(rapidjson::kObjectType);
  dictionary.AddMember("x", Json::Value(*x), allocator);
  dictionary.AddMember("y", Json::Value(*y), allocator);
  dictionary.AddMember("w", Json::Value(*w), allocator);
  dictionary.AddMember("h", Json::Value(*h), allocator);
  return dictionary;
}

}  // namespace Inspect
