#pragma once
// The structuredContent of a get_window_state result: the same elements the
// text shows, with their index, parent, frame, role, texts and actions, and
// what the frames' coordinates mean.

#include "common/json.h"
#include "state_select.h"
#include "state_text.h"
#include "window_state.h"

namespace Mcp::StateStructured {

[[nodiscard]] Json::Value build(const WindowState& state, const Selection& selection,
                                const StateText::Facts& facts, Json::Allocator& allocator);

// Why the walk stopped early: "nodeBudget", "timeLimit" or "replySize".
[[nodiscard]] const char* walkCut(const WindowState& state, const StateText::Facts& facts);

// One element's record.
[[nodiscard]] Json::Value element(const Element& e, Json::Allocator& allocator);

// A frame as {"x","y","w","h"}.
[[nodiscard]] Json::Value frame(const Frame& f, Json::Allocator& allocator);

}  // namespace Mcp::StateStructured
