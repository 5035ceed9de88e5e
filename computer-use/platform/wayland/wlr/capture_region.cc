/*
 * Turns a window's content rectangle in layout coordinates into a whole-pixel rectangle relative
 * to one output, or refuses. Unusable sizes are rejected first, then an output is picked by name
 * or, failing that, by the content's centre, and finally the rectangle is rounded outwards and
 * must lie wholly within that output.
 */
#include "platform/wayland/wlr/capture_region.h"

#include <cmath>

namespace {

// Half-open on the right and bottom, so a point on the edge shared by two side-by-side outputs
// belongs to only one of them.
bool contains(const WindowRect& outer, double x, double y) {
  return x >= outer.x && y >= outer.y && x < outer.x + outer.width && y < outer.y + outer.height;
}

// Layout sizes far beyond any screen are refused before they become ints.
constexpr double kMaxCoordinate = 1 << 24;

}  // namespace

std::optional<CaptureRegion> regionOnOutput(const WindowRect& content,
                                            const std::string& outputName,
                                            const std::vector<WaylandOutputPlace>& outputs) {
  for (const double v : {content.x, content.y, content.width, content.height}) {
    if (!std::isfinite(v) || std::fabs(v) > kMaxCoordinate) return std::nullopt;
  }
  if (content.width <= 0 || content.height <= 0) return std::nullopt;

  std::optional<std::size_t> chosen;
  if (!outputName.empty()) {
    for (std::size_t i = 0; i < outputs.size() && !chosen; ++i) {
      if (outputs[i].name == outputName) chosen = i;
    }
  }
  const double centreX = content.x + content.width / 2;
  const double centreY = content.y + content.height / 2;
  for (std::size_t i = 0; i < outputs.size() && !chosen; ++i) {
    if (contains(outputs[i].logical, centreX, centreY)) chosen = i;
  }
  if (!chosen) return std::nullopt;

  const WindowRect& out = outputs[*chosen].logical;
  // Rounding goes outwards so that no partly covered pixel is lost: x 10.4 with width 20.2 spans
  // 10 to 31, giving a width of 21.
  const double left = std::floor(content.x);
  const double top = std::floor(content.y);
  const double right = std::ceil(content.x + content.width);
  const double bottom = std::ceil(content.y + content.height);
  if (left < out.x || top < out.y || right > out.x + out.width || bottom > out.y + out.height) {
    return std::nullopt;
  }
  return CaptureRegion{
      *chosen, static_cast<std::int32_t>(left - out.x), static_cast<std::int32_t>(top - out.y),
      static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)};
}
