#pragma once
// What a tool call gives the model: the helper's result as compact text (and
// a window's screenshot as an image) with the same facts as structured
// content, or the helper's refusal as an error result. Every read of the
// helper's reply is type-checked: a field that is missing or of another type
// shows as "?" or as empty, never as a fault.

#include <string_view>

#include "common/json.h"
#include "desktop_env.h"
#include "helper_link.h"
#include "state_select.h"
#include "state_text.h"

namespace Mcp::ToolText {

struct Context {
  ViewOptions view;                  // get_window_state's rendering
  StateText::Facts facts;            // get_window_state's call
  const Desktop* desktop = nullptr;  // for check_permissions' causes
};

// The tools/call result (content, structuredContent, isError) for a reply of
// the helper to `method`, built in allocator.
[[nodiscard]] Json::Value callResult(std::string_view method, const HelperReply& reply,
                                     const Context& context, Json::Allocator& allocator);

// A tools/call error result holding one text.
[[nodiscard]] Json::Value errorResult(std::string_view text, Json::Allocator& allocator);

// A result of text, structured content and, when png is not empty, an image.
[[nodiscard]] Json::Value result(std::string_view text, Json::Value structured,
                                 std::string_view png, Json::Allocator& allocator);

// The state's tool result as view and facts show it.
[[nodiscard]] Json::Value stateResult(const WindowState& state, const ViewOptions& view,
                                      const StateText::Facts& facts, Json::Allocator& allocator);

}  // namespace Mcp::ToolText
