#pragma once
// The tools this server offers: their definitions for tools/list, and the
// helper request each call becomes once its arguments are checked. Every tool
// only reads; none acts on an app.

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace Mcp::Catalog {

// The "tools" array of a tools/list result, built in allocator.
[[nodiscard]] Json::Value definitions(Json::Allocator& allocator);

// Whether a tool of that name exists.
[[nodiscard]] bool known(std::string_view name);

struct HelperRequest {
  std::string method;     // the helper's method
  Json::Document params;  // its params object
};

// The helper request for a call of tool `name` with `arguments` (an object),
// or nothing with problem set to a sentence for the model when the arguments
// do not fit the tool's input schema.
[[nodiscard]] std::optional<HelperRequest> request(std::string_view name,
                                                   const Json::Value& arguments,
                                                   std::string& problem);

}  // namespace Mcp::Catalog
