/*
 * Turns one helper reply into a tool result in a fixed order: read the window's state, pick the
 * snapshot the call refers to, match that snapshot's elements to those just read, translate the
 * root index, render, and only then store the new state. The snapshot store is the one thing
 * shared between calls. A call that ends in an error on the way stores nothing, so it pushes no
 * earlier snapshot out.
 */
#include "state_tool.h"

#include <cstdlib>

#include "state_changes.h"
#include "tool_text.h"
#include "window_state.h"

namespace Mcp {
namespace {

// The helper stops a walk after 10 s; a reply that took most of that was
// cut by the time limit rather than by the size of its reply.
constexpr std::chrono::milliseconds slowReply(9000);

std::string name(std::uint64_t number) { return "s" + std::to_string(number); }

}  // namespace

Json::Value StateTool::result(const HelperReply& reply, const Catalog::HelperRequest& request,
                              Json::Allocator& allocator) {
  if (reply.kind != HelperReply::Kind::result) {
    return ToolText::callResult("state", reply, {}, allocator);
  }
  WindowState state = readWindowState(reply.result);
  const std::int64_t window = state.window.value_or(0);

  // The snapshot the call refers to: the one since names, else, for a root,
  // the newest of this window.
  const Snapshot* reference = nullptr;
  if (!request.since.empty()) {
    // Skips the leading s, so s3 gives 3; snapshotId in the catalog has already made sure that
    // only digits follow.
    std::uint64_t number = std::strtoull(request.since.c_str() + 1, nullptr, 10);
    reference = snapshots_.find(number);
    if (reference == nullptr) {
      return ToolText::errorResult("Snapshot " + request.since + " is not kept (only the last " +
                                       std::to_string(SnapshotStore::maxSnapshots) +
                                       " are); call without since.",
                                   allocator);
    }
    if (reference->state.pid != state.pid || reference->state.window.value_or(0) != window) {
      return ToolText::errorResult("Snapshot " + request.since + " is of another window (pid " +
                                       std::to_string(reference->state.pid) + ", window " +
                                       std::to_string(reference->state.window.value_or(0)) + ").",
                                   allocator);
    }
  } else if (request.root) {
    reference = snapshots_.latest(state.pid, window);
  }
  // Indexed by the snapshot's element, each entry holds that element's index now, or a negative
  // number when it is gone. Without a snapshot the list stays empty.
  std::vector<int> matched;
  if (reference) matched = match(reference->state.elements, state.elements);

  ViewOptions view = request.view;
  ViewOptions viewBefore = request.view;
  if (request.root) {
    auto root = static_cast<std::size_t>(*request.root);
    if (reference) {
      if (root >= reference->state.elements.size()) {
        return ToolText::errorResult("There is no element " + std::to_string(root) +
                                         " in snapshot " + name(reference->number) + ".",
                                     allocator);
      }
      if (matched[root] < 0) {
        return ToolText::errorResult(
            "Element " + std::to_string(root) + " of snapshot " + name(reference->number) +
                " is no longer in the window; call without root to see it as it is now.",
            allocator);
      }
      // Each view names the root in its own numbering: if element 12 of the snapshot is now
      // element 15, viewBefore.root is 12 and view.root is 15.
      viewBefore.root = root;
      view.root = static_cast<std::size_t>(matched[root]);
    } else if (root >= state.elements.size()) {
      return ToolText::errorResult("There is no element " + std::to_string(root) +
                                       " in this window: the walk read " +
                                       std::to_string(state.elements.size()) + " elements.",
                                   allocator);
    } else {
      // With no snapshot of this window to translate from, the index is taken as one of the walk
      // just made.
      view.root = root;
    }
  }

  StateText::Facts facts;
  facts.maxNodes = request.maxNodes;
  facts.slow = reply.elapsed >= slowReply;
  facts.snapshot = name(snapshots_.next());
  // A since that names no kept snapshot has returned above, so reference is set whenever the
  // second branch uses it.
  Json::Value result =
      request.since.empty()
          ? ToolText::stateResult(state, view, facts, allocator)
          : StateChanges::result(*reference, matched, state, view, viewBefore, facts, allocator);
  // Kept last: keeping may drop the snapshot referred to.
  snapshots_.keep(std::move(state));
  return result;
}

}  // namespace Mcp
