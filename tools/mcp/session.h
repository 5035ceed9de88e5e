#pragma once
// One MCP session over a line channel: the lifecycle (initialize, the
// negotiated protocol version, initialized), ping, tools/list, tools/call,
// cancellation and JSON-RPC errors. Knows nothing of standard input and
// output; the caller hands it lines and writes what it returns.

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "helper_link.h"
#include "rpc_message.h"

namespace Mcp {

// The protocol versions this server speaks, newest first.
[[nodiscard]] const std::vector<std::string>& protocolVersions();

class Session {
 public:
  // A batch (protocol 2025-03-26) multiplies what one line costs: these bound
  // the messages of one batch and the bytes of its answers.
  struct Limits {
    std::size_t batchCalls = 100;
    std::size_t batchAnswerBytes = 16 * 1024 * 1024;
  };

  explicit Session(HelperLink& helper) : Session(helper, Limits{}) {}
  Session(HelperLink& helper, Limits limits);

  // Handles one line from the client; the line to answer with (without its
  // newline), or nothing. While a tool call waits for the helper,
  // interrupted is asked now and then (the caller reads ahead and hands the
  // lines it finds to lookAhead); its true answer abandons the call.
  [[nodiscard]] std::optional<std::string> handle(std::string_view line,
                                                  const Interrupted& interrupted);

  // Looks at a line that is queued behind the one being handled, for a
  // cancellation: of the request in progress (which is then abandoned
  // without an answer) or of a request still waiting (which will get none).
  void lookAhead(std::string_view line);

  // The negotiated protocol version; empty before initialize.
  [[nodiscard]] const std::string& version() const { return version_; }

 private:
  std::optional<std::string> handleOne(const Json::Value& value, bool inBatch,
                                       const Interrupted& interrupted);
  std::optional<std::string> handleRequest(const Rpc::Message& message, bool inBatch,
                                           const Interrupted& interrupted);
  void handleNotification(const Rpc::Message& message);
  std::string initialize(const Rpc::Message& message);
  std::optional<std::string> callTool(const Rpc::Message& message, const Interrupted& interrupted);
  bool batchesAllowed() const;
  std::optional<std::string> refuseOverBudget(const Json::Value& value);
  bool takeCancelled(const std::string& key);
  void noteCancelled(const Json::Value& params);

  HelperLink& helper_;
  Limits limits_;
  std::string version_;
  std::deque<std::string> cancelled_;  // ids of waiting requests, bounded
  std::string current_;                // id of the request in progress
  bool currentCancelled_ = false;
};

}  // namespace Mcp
