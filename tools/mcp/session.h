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
#include "desktop_env.h"
#include "helper_link.h"
#include "rpc_message.h"
#include "state_tool.h"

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
  // lines it finds to handleAside); its true answer abandons the call.
  [[nodiscard]] std::optional<std::string> handle(std::string_view line,
                                                  const Interrupted& interrupted);

  // A line that arrives while a tool call runs. What needs no helper is
  // handled at once: a ping or another request this server answers itself,
  // a cancellation (of the call in progress, which is then abandoned
  // without an answer, or of a request still waiting, which will get none),
  // a malformed line. Tool calls and batches wait their turn (a batch's
  // cancellations are taken note of now).
  struct Aside {
    bool handled = false;               // false: hand the line to handle() in its turn
    std::optional<std::string> answer;  // the line to answer with, if any
  };
  [[nodiscard]] Aside handleAside(std::string_view line);

  // The negotiated protocol version; empty before initialize.
  [[nodiscard]] const std::string& version() const { return version_; }

  // The desktop session this server found; with a problem, every tool
  // answers with it instead of asking the helper.
  void setDesktop(Desktop desktop) { desktop_ = std::move(desktop); }

 private:
  std::optional<std::string> handleOne(const Json::Value& value, bool inBatch,
                                       const Interrupted& interrupted);
  std::optional<std::string> handleRequest(const Rpc::Message& message, bool inBatch,
                                           const Interrupted& interrupted);
  void handleNotification(const Rpc::Message& message);
  std::string initialize(const Rpc::Message& message);
  std::optional<std::string> callTool(const Rpc::Message& message, const Interrupted& interrupted);
  bool batchesAllowed() const;
  bool structuredAllowed() const;
  std::optional<std::string> refuseOverBudget(const Json::Value& value);
  bool takeCancelled(const std::string& key);
  void noteCancelled(const Json::Value& params);

  HelperLink& helper_;
  Limits limits_;
  std::optional<Desktop> desktop_;
  StateTool stateTool_;
  std::string version_;
  std::deque<std::string> cancelled_;  // ids of waiting requests, bounded
  std::string current_;                // id of the request in progress
  bool currentCancelled_ = false;
};

}  // namespace Mcp
