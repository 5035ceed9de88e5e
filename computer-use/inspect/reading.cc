/*
 * Reads one attribute at a time through the accessibility port, and joins position and size into a
 * rectangle.
 */
#include "inspect/reading.h"

namespace Inspect {

AttrValue attr(const ElementRef& element, Attr name, Platform& platform) {
  return platform.accessibility.attribute(element, name);
}

std::optional<WindowRect> frame(const ElementRef& element, Platform& platform) {
  AttrValue position = attr(element, Attr::Position, platform);
  // An absent position already settles the answer, so the size is not asked for.
  if (std::holds_alternative<std::monostate>(position)) return std::nullopt;
  AttrValue size = attr(element, Attr::Size, platform);
  const auto* point = std::get_if<GeometryValue>(&position);
  const auto* extent = std::get_if<GeometryValue>(&size);
  if (point == nullptr || extent == nullptr) return std::nullopt;
  WindowRect rect;
  if (point->kind == GeometryValue::Kind::Point) {
    rect.x = point->first;
    rect.y = point->second;
  }
  if (extent->kind == GeometryValue::Kind::Size) {
    rect.width = extent->first;
    rect.height = extent->second;
  }
  return rect;
}

}  // namespace Inspect
