#pragma once
// The tools this server offers: their definitions for tools/list, and the
// helper request each call becomes once its arguments are checked, with the
// options that shape its result. Every tool only reads; none acts on an app.

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "state_select.h"

namespace Mcp::Catalog {

// The "tools" array of a tools/list result, built in allocator; output
// schemas only for protocol versions that have them.
[[nodiscard]] Json::Value definitions(bool withOutputSchemas, Json::Allocator& allocator);

// Whether a tool of that name exists.
[[nodiscard]] bool known(std::string_view name);

// The longest screenshot side get_window_state may ask for; its density is
// the display's own unless the call names one.
inline constexpr std::int64_t largestImageSide = 1568;

struct HelperRequest {
  std::string method;     // the helper's method
  Json::Document params;  // its params object
  // get_window_state only:
  ViewOptions view;
  std::int64_t maxNodes = 400;
  std::optional<std::int64_t> root;  // an element index of a snapshot
  std::string since;                 // a snapshot id; empty for none
};

// The helper request for a call of tool `name` with `arguments` (an object),
// or nothing with problem set to a sentence for the model when the arguments
// do not fit the tool's input schema.
[[nodiscard]] std::optional<HelperRequest> request(std::string_view name,
                                                   const Json::Value& arguments,
                                                   std::string& problem);

}  // namespace Mcp::Catalog
