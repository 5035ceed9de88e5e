#pragma once
// get_window_state's result from the helper's "state" reply: each result
// kept as a snapshot, the element a call names as its root found again in
// the window as it is now, only the changes when the call asks for them
// since a snapshot; then the text, structured content and image.

#include "common/json.h"
#include "helper_link.h"
#include "snapshots.h"
#include "tool_catalog.h"

namespace Mcp {

class StateTool {
 public:
  [[nodiscard]] Json::Value result(const HelperReply& reply, const Catalog::HelperRequest& request,
                                   Json::Allocator& allocator);

 private:
  SnapshotStore snapshots_;
};

}  // namespace Mcp
