#pragma once
// The MCP server's view of quenlor-computer-use: one request at a time, one
// reply each. The real link starts and talks to the helper process; tests
// put a fake in its place.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace Mcp {

// Asked now and then while a reply is awaited; true abandons the wait.
using Interrupted = std::function<bool()>;

struct HelperReply {
  enum class Kind {
    result,       // "ok" true: result holds the reply's "result"
    refused,      // "ok" false: message (and code, when there is one) say why
    unavailable,  // no helper, or it went away or fell silent: message says why
    abandoned,    // the wait was interrupted
  };
  Kind kind = Kind::unavailable;
  Json::Document result;
  std::string message;
  std::string code;
  std::chrono::milliseconds elapsed{0};  // from the request to its reply
};

class HelperLink {
 public:
  virtual ~HelperLink() = default;
  // Sends one request (params an object) and waits for its reply.
  virtual HelperReply call(std::string_view method, const Json::Value& params,
                           const Interrupted& interrupted) = 0;
};

}  // namespace Mcp
