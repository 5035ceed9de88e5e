#pragma once
// JSON-RPC 2.0 envelopes as MCP uses them: telling requests, notifications
// and malformed messages apart, and writing responses and errors.

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace Mcp::Rpc {

// The standard error codes.
inline constexpr int parseError = -32700;
inline constexpr int invalidRequest = -32600;
inline constexpr int methodNotFound = -32601;
inline constexpr int invalidParams = -32602;
inline constexpr int internalError = -32603;

struct Message {
  enum class Kind { request, notification, response, invalid };
  Kind kind = Kind::invalid;
  const Json::Value* id = nullptr;      // requests; for invalid ones when the id was usable
  std::string method;                   // requests and notifications
  const Json::Value* params = nullptr;  // null when absent
  std::string problem;                  // why an invalid message is invalid
};

// Classifies one element of the top level (a message, or a batch's member).
[[nodiscard]] Message classify(const Json::Value& value);

// A success response with a copy of result; id null when absent.
[[nodiscard]] std::string success(const Json::Value* id, const Json::Value& result);
// An error response.
[[nodiscard]] std::string error(const Json::Value* id, int code, std::string_view message);

// The JSON text of an id, as a key for remembering it.
[[nodiscard]] std::string idKey(const Json::Value& id);

}  // namespace Mcp::Rpc
