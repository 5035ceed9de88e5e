#pragma once
// What a tool call gives the model: the helper's result as compact text (and
// a window's screenshot as an image), or the helper's refusal as an error
// result.

#include <string_view>

#include "common/json.h"
#include "helper_link.h"

namespace Mcp::ToolText {

// The tools/call result (content, isError) for a reply of the helper to
// `method`, built in allocator.
[[nodiscard]] Json::Value callResult(std::string_view method, const HelperReply& reply,
                                     Json::Allocator& allocator);

// A tools/call error result holding one text.
[[nodiscard]] Json::Value errorResult(std::string_view text, Json::Allocator& allocator);

// The element list of a window state, one line per element, indented by depth.
[[nodiscard]] std::string elementLines(const Json::Value& elements);

// A text from another app as one safe token: unchanged when it is a plain
// word, else quoted with JSON escapes, so that no text can break a line or
// pose as another element.
[[nodiscard]] std::string quoted(std::string_view text);

}  // namespace Mcp::ToolText
