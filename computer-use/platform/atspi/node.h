#pragma once
// What the adapter knows of one element, and how its attributes follow from
// that. Both the per-element reads and the bulk walk fill an AtspiNode and
// answer through nodeAttribute, so the two paths cannot disagree on a rule.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility.h"
#include "platform/atspi/toolkit.h"
#include "platform/atspi/wire.h"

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
  // Whether the text is shown hidden (read where the toolkit needs a probe
  // for that); unknown counts as hidden.
  std::optional<bool> concealed;
  // Added to the extents: the window's screen origin where the toolkit gives
  // window-relative ones. Unknown there: no extents at all.
  std::optional<std::pair<std::int32_t, std::int32_t>> origin;
  AtspiQuirks quirks;
};

namespace AtspiAttributes {

// The attribute as the node's facts give it; Windows and Children (which
// need elements) are not answered here.
[[nodiscard]] AttrValue nodeAttribute(const AtspiNode& node, Attr attr);

// The AT-SPI role name of the node, when its role is known.
[[nodiscard]] std::optional<std::string> roleName(const AtspiNode& node);

// Whether the node's text must be probed for being shown hidden before
// anything else of its text is read.
[[nodiscard]] bool needsConcealProbe(const AtspiNode& node);
// Whether the node's value comes from its text, so that the text must be
// read (never for password text or text shown hidden, nor when the role is
// unknown).
[[nodiscard]] bool needsText(const AtspiNode& node);
// Whether the node's value comes from the Value interface.
[[nodiscard]] bool needsNumber(const AtspiNode& node);
// Whether the node's value depends on its states.
[[nodiscard]] bool needsStates(const AtspiNode& node);

// Whether the displayed line of a text of `count` characters shows it hidden:
// fewer or more characters than it holds, or one character repeated (the
// invisible character). Errs on the side of hidden.
[[nodiscard]] bool concealedDisplay(const std::optional<std::string>& displayed,
                                    std::int32_t count);

// Which state makes a child count (one a person could see), given the
// window's states: SHOWING below a window that is showing, VISIBLE below a
// minimised one and wherever the toolkit marks only windows SHOWING.
[[nodiscard]] int childState(const AtspiQuirks& quirks,
                             const std::optional<std::uint64_t>& windowStates);

// A text without object replacement characters (U+FFFC), which stand for
// embedded objects and are no text.
[[nodiscard]] std::string withoutObjects(std::string text);

}  // namespace AtspiAttributes
