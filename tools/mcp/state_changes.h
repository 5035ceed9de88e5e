#pragma once
// get_window_state with since: only what changed since an earlier snapshot
// of the same window, as text and as structured content.

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "snapshots.h"
#include "state_select.h"
#include "state_text.h"
#include "window_state.h"

namespace Mcp::StateChanges {

// The tool result for state against `before`, whose elements matched gives
// for each element of before (its position in state, or -1). view applies
// to both: a change counts when the element is shown on either side.
// viewBefore is view with the root as before numbers it.
[[nodiscard]] Json::Value result(const Snapshot& before, const std::vector<int>& matched,
                                 const WindowState& state, const ViewOptions& view,
                                 const ViewOptions& viewBefore, const StateText::Facts& facts,
                                 Json::Allocator& allocator);

}  // namespace Mcp::StateChanges
