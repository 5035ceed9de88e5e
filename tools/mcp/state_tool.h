#pragma once
// get_window_state's result from the helper's "state" reply: the element a
// call names as its root checked, each result numbered as a snapshot, then
// the text, structured content and image.

#include <cstdint>
#include <string>

#include "common/json.h"
#include "helper_link.h"
#include "tool_catalog.h"

namespace Mcp {

class StateTool {
 public:
  [[nodiscard]] Json::Value result(const HelperReply& reply, const Catalog::HelperRequest& request,
                                   Json::Allocator& allocator);

 private:
  std::uint64_t nextSnapshot_ = 1;
};

}  // namespace Mcp
