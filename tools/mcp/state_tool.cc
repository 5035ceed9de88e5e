#include "state_tool.h"

#include "tool_text.h"
#include "window_state.h"

namespace Mcp {
namespace {

// The helper stops a walk after 10 s; a reply that took most of that was
// cut by the time limit rather than by the size of its reply.
constexpr std::chrono::milliseconds slowReply(9000);

}  // namespace

Json::Value StateTool::result(const HelperReply& reply, const Catalog::HelperRequest& request,
                              Json::Allocator& allocator) {
  if (reply.kind != HelperReply::Kind::result) {
    return ToolText::callResult("state", reply, {}, allocator);
  }
  WindowState state = readWindowState(reply.result);
  ViewOptions view = request.view;
  if (request.root) {
    if (*request.root >= static_cast<std::int64_t>(state.elements.size())) {
      return ToolText::errorResult("There is no element " + std::to_string(*request.root) +
                                       " in this window: the walk read " +
                                       std::to_string(state.elements.size()) + " elements.",
                                   allocator);
    }
    view.root = static_cast<std::size_t>(*request.root);
  }
  StateText::Facts facts;
  facts.maxNodes = request.maxNodes;
  facts.slow = reply.elapsed >= slowReply;
  facts.snapshot = "s" + std::to_string(nextSnapshot_++);
  return ToolText::stateResult(state, view, facts, allocator);
}

}  // namespace Mcp
