#pragma once
// The two reading operations over the accessibility port, and typed views of
// what a read gives. A read that fails, yields nothing or yields another kind
// than the caller wants counts as absent; it is never an error.

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace Inspect {

// One attribute read; std::monostate when absent.
[[nodiscard]] AttrValue attr(const ElementRef& element, Attr name, Platform& platform);

// The element's frame from "AXPosition" then "AXSize", in screen coordinates,
// unrounded; nothing when either is absent or not a geometry value. A
// geometry value of the wrong kind reads as zeros.
[[nodiscard]] std::optional<WindowRect> frame(const ElementRef& element, Platform& platform);

// Typed views of a read value: null or nothing when it has another kind.
[[nodiscard]] inline const std::string* asText(const AttrValue& value) {
  return std::get_if<std::string>(&value);
}
[[nodiscard]] inline std::optional<bool> asBool(const AttrValue& value) {
  if (const bool* b = std::get_if<bool>(&value)) return *b;
  return std::nullopt;
}
[[nodiscard]] inline std::vector<ElementRef>* asElements(AttrValue& value) {
  return std::get_if<std::vector<ElementRef>>(&value);
}

}  // namespace Inspect
