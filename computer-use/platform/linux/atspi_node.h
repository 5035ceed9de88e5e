#pragma once
// What the adapter knows of one element, and how its attributes follow from
// that. Both the per-element reads and the bulk walk fill an AtspiNode and
// answer through nodeAttribute, so the two paths cannot disagree on a rule.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/linux/atspi_wire.h"

struct AtspiNode {
  std::optional<std::uint32_t> role;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::uint64_t> states;
  std::optional<std::uint32_t> interfaces;
  std::optional<AtspiExtents> extents;
  std::optional<double> number;     // the Value interface's current value
  std::optional<std::string> text;  // the Text interface's text (never for password text)
  std::optional<std::vector<std::string>> actions;  // as the app names them
  std::optional<std::vector<AtspiRef>> children;
};

namespace AtspiAttributes {

// The attribute as the node's facts give it; Windows and Children (which
// need elements) are not answered here.
[[nodiscard]] AttrValue nodeAttribute(const AtspiNode& node, Attr attr);

// The AT-SPI role name of the node, when its role is known.
[[nodiscard]] std::optional<std::string> roleName(const AtspiNode& node);

// Whether the node's value comes from its text, so that the text must be
// read (never for password text, nor when the role is unknown).
[[nodiscard]] bool needsText(const AtspiNode& node);
// Whether the node's value comes from the Value interface.
[[nodiscard]] bool needsNumber(const AtspiNode& node);
// Whether the node's value depends on its states.
[[nodiscard]] bool needsStates(const AtspiNode& node);

}  // namespace AtspiAttributes
