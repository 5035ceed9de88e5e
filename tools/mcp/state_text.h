#pragma once
// The text of a get_window_state result: what the coordinates mean, what is
// shown and what was left out and why, then one line per shown element.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state_select.h"
#include "window_state.h"

namespace Mcp::StateText {

// Facts about the call that the state does not hold.
struct Facts {
  std::int64_t maxNodes = 400;  // the node budget asked of the helper
  bool slow = false;            // the helper took about its own time limit
  std::string snapshot;         // this result's snapshot id; empty for none
};

// The screenshot's size, read from the PNG's header, and its scale against
// the window's frame.
struct Screenshot {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<double> pixelsPerPoint;  // when the window's frame is known
};
[[nodiscard]] std::optional<Screenshot> screenshot(const WindowState& state);

// How element lines are written.
struct LineStyle {
  int indent = 2;  // spaces per level
  // Actions left out of the lines of elements of one role, said once above.
  RoleActions roleActions;
  bool valueEqualToTitle = true;  // false: such a value is not repeated
};

[[nodiscard]] std::string elementLine(const Element& element, int level, const LineStyle& style);

// The style for the shown elements: in compact form one space per level,
// each role's actions that every shown element of the role offers said once,
// and values that only repeat the title left out.
[[nodiscard]] LineStyle styleFor(const WindowState& state, const Selection& selection,
                                 const ViewOptions& options);

// The whole text. Elements past max_chars are marked LeftOut::maxChars in
// selection, so that what else the result holds shows the same elements.
[[nodiscard]] std::string render(const WindowState& state, Selection& selection,
                                 const ViewOptions& options, const Facts& facts);

// The lines of the head: app, window and coordinates, screenshot.
[[nodiscard]] std::string head(const WindowState& state);

}  // namespace Mcp::StateText
