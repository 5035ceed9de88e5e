#pragma once
// Routes a request's method to one inspection operation and reads its
// parameters. Runs on the accept thread, one request at a time.

#include <cstdint>
#include <string_view>

#include "common/json.h"
#include "platform/platform.h"

namespace Dispatch {

// The method's result, built in allocator. Throws InspectError for refusals,
// and passes PlatformError from the screenshot through unchanged.
[[nodiscard]] Json::Value handle(std::string_view method, const Json::Value& params,
                                 std::int32_t parentPid, Platform& platform,
                                 Json::Allocator& allocator);

}  // namespace Dispatch
