/*
 * Turns one client line at a time into the JSON-RPC text to send back, or into nothing. handle
 * parses the line, handleOne sorts each message and drops requests already cancelled, and
 * handleRequest picks the method. callTool blocks in the helper link, and the stop check it passes
 * there runs the caller's interrupted, which may come back in through handleAside before the call
 * has returned. The two paths share current_, currentCancelled_ and cancelled_. version_ stays
 * empty until initialize succeeds, and then decides whether batches and structured results are
 * allowed.
 */
#include "session.h"

#include <algorithm>

#include "tool_catalog.h"
#include "tool_text.h"

namespace Mcp {
namespace {

// Remembered cancellations of requests not yet reached; a client that
// cancels more than this many ahead loses the oldest.
constexpr std::size_t maxCancelled = 256;

// Batches came with 2025-03-26 and went again with 2025-06-18.
constexpr std::string_view batchVersion = "2025-03-26";

std::string serverVersion() {
#ifdef QUENLOR_VERSION
  return QUENLOR_VERSION;
#else
  return "0";
#endif
}

// Whether a line's first non-blank byte opens a JSON scalar that parses:
// valid JSON that is no message, as opposed to no JSON at all.
bool scalarJson(std::string_view line) {
  std::string wrapped;
  wrapped.reserve(line.size() + 2);
  wrapped.push_back('[');
  wrapped.append(line);
  wrapped.push_back(']');
  return Json::parse(wrapped).has_value();
}

}  // namespace

// initialize falls back to the first entry, so the newest version has to stay in front.
const std::vector<std::string>& protocolVersions() {
  // What the official TypeScript SDK offers and accepts.
  static const std::vector<std::string> versions = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                    "2024-11-05", "2024-10-07"};
  return versions;
}

// Keeps a reference to helper, which therefore has to outlive the session.
Session::Session(HelperLink& helper, Limits limits) : helper_(helper), limits_(limits) {}

std::optional<std::string> Session::handle(std::string_view line, const Interrupted& interrupted) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return std::nullopt;
  std::optional<Json::Document> parsed = Json::parse(line);
  if (!parsed) {
    if (scalarJson(line)) {
      return Rpc::error(nullptr, Rpc::invalidRequest, "Invalid Request: not a JSON-RPC message");
    }
    return Rpc::error(nullptr, Rpc::parseError, "Parse error");
  }
  if (!parsed->IsArray()) return handleOne(*parsed, false, interrupted);
  if (parsed->Empty()) {
    return Rpc::error(nullptr, Rpc::invalidRequest, "Invalid Request: an empty batch");
  }
  if (!batchesAllowed()) {
    return Rpc::error(nullptr, Rpc::invalidRequest,
                      "Invalid Request: batches are not part of protocol version " +
                          (version_.empty() ? std::string("(none yet)") : version_));
  }
  // Checked before the loop, so that a batch over the limit is refused whole, with one error and
  // no member run.
  if (parsed->Size() > limits_.batchCalls) {
    return Rpc::error(nullptr, Rpc::invalidRequest,
                      "Invalid Request: a batch may hold at most " +
                          std::to_string(limits_.batchCalls) + " messages");
  }
  std::string answers;
  for (const Json::Value& member : parsed->GetArray()) {
    std::optional<std::string> answer;
    // The size is tested before each member, so the answer that crosses the limit is still sent
    // whole. With the default of 16,777,216 bytes, if the first three answers reach that size, a
    // fourth request is refused and never gets to the helper.
    if (answers.size() < limits_.batchAnswerBytes) {
      answer = handleOne(member, true, interrupted);
    } else {
      answer = refuseOverBudget(member);
    }
    if (answer) {
      // An empty string stands for no answer so far: the bracket opens with the first answer, and
      // a batch of notifications alone leaves nothing to send.
      answers += answers.empty() ? "[" : ",";
      answers += *answer;
    }
  }
  if (answers.empty()) return std::nullopt;
  return answers + "]";
}

// An exact match, so batches are also refused before initialize, while version_ is empty.
bool Session::batchesAllowed() const { return version_ == batchVersion; }

// Structured tool results came with 2025-06-18; versions are dates.
bool Session::structuredAllowed() const { return version_ >= "2025-06-18"; }

// Takes the place of handleOne once the budget is spent. Invalid messages get the same error as
// requests, with a null id if their own was unusable.
std::optional<std::string> Session::refuseOverBudget(const Json::Value& value) {
  // Notifications cost nothing to answer and may cancel what is queued.
  Rpc::Message message = Rpc::classify(value);
  if (message.kind == Rpc::Message::Kind::notification) {
    handleNotification(message);
    return std::nullopt;
  }
  if (message.kind == Rpc::Message::Kind::response) return std::nullopt;
  return Rpc::error(message.id, Rpc::invalidRequest,
                    "Invalid Request: the answers to this batch passed " +
                        std::to_string(limits_.batchAnswerBytes) +
                        " bytes; send this request again on its own");
}

std::optional<std::string> Session::handleOne(const Json::Value& value, bool inBatch,
                                              const Interrupted& interrupted) {
  Rpc::Message message = Rpc::classify(value);
  switch (message.kind) {
    case Rpc::Message::Kind::invalid:
      return Rpc::error(message.id, Rpc::invalidRequest, "Invalid Request: " + message.problem);
    case Rpc::Message::Kind::response:
      return std::nullopt;
    case Rpc::Message::Kind::notification:
      handleNotification(message);
      return std::nullopt;
    case Rpc::Message::Kind::request:
      break;
  }
  // classify gives every request a usable id, so message.id is not null here. Checking before the
  // method is looked at means that a cancelled request has no effect and gets no answer.
  if (takeCancelled(Rpc::idKey(*message.id))) return std::nullopt;
  return handleRequest(message, inBatch, interrupted);
}

std::optional<std::string> Session::handleRequest(const Rpc::Message& message, bool inBatch,
                                                  const Interrupted& interrupted) {
  const Json::Value* id = message.id;
  if (message.params != nullptr && message.params->IsArray()) {
    return Rpc::error(id, Rpc::invalidParams, "Invalid params: \"params\" must be an object");
  }
  if (message.method == "initialize") {
    if (inBatch) {
      return Rpc::error(id, Rpc::invalidRequest,
                        "Invalid Request: initialize cannot be part of a batch");
    }
    return initialize(message);
  }
  if (message.method == "ping") return Rpc::success(id, Json::Value(rapidjson::kObjectType));
  // Everything below needs a negotiated version; initialize and ping stand above this check so
  // that they work without one.
  if (version_.empty()) {
    return Rpc::error(id, Rpc::invalidRequest,
                      "Invalid Request: the session is not initialized; send initialize first");
  }
  if (message.method == "tools/list") {
    Json::Document result;
    result.SetObject();
    result.AddMember("tools", Catalog::definitions(structuredAllowed(), result.GetAllocator()),
                     result.GetAllocator());
    return Rpc::success(id, result);
  }
  if (message.method == "tools/call") return callTool(message, interrupted);
  return Rpc::error(id, Rpc::methodNotFound, "Method not found: " + message.method);
}

std::string Session::initialize(const Rpc::Message& message) {
  const Json::Value* id = message.id;
  // A non-empty version_ marks the session as initialized. Nothing resets it, so the version
  // cannot change under lines that are already queued.
  if (!version_.empty()) {
    return Rpc::error(id, Rpc::invalidRequest,
                      "Invalid Request: the session is already initialized");
  }
  const Json::Value* requested =
      message.params ? Json::member(*message.params, "protocolVersion") : nullptr;
  if (requested == nullptr || !requested->IsString()) {
    return Rpc::error(id, Rpc::invalidParams,
                      "Invalid params: initialize needs \"protocolVersion\" as a string");
  }
  std::string wanted(requested->GetString(), requested->GetStringLength());
  // A client asking for 2024-11-05 gets that back; one asking for 2030-01-01 gets 2025-11-25.
  const auto& versions = protocolVersions();
  // A version we speak is answered with itself; any other with our newest,
  // and the client decides whether it can go on.
  version_ = std::find(versions.begin(), versions.end(), wanted) != versions.end()
                 ? wanted
                 : versions.front();

  Json::Document result;
  Json::Allocator& allocator = result.GetAllocator();
  result.SetObject();
  result.AddMember("protocolVersion", Json::text(version_, allocator), allocator);
  Json::Value tools(rapidjson::kObjectType);
  tools.AddMember("listChanged", false, allocator);
  Json::Value capabilities(rapidjson::kObjectType);
  capabilities.AddMember("tools", tools, allocator);
  result.AddMember("capabilities", capabilities, allocator);
  Json::Value info(rapidjson::kObjectType);
  info.AddMember("name", "quenlor-mcp", allocator);
  info.AddMember("version", Json::text(serverVersion(), allocator), allocator);
  result.AddMember("serverInfo", info, allocator);
  result.AddMember("instructions",
                   "A read-only view of this desktop: list_apps, then list_windows and "
                   "get_window_state for one app. Nothing here clicks, types or changes an app.",
                   allocator);
  return Rpc::success(id, result);
}

// Failures take two forms: a missing name, an unknown tool or arguments that are not an object
// give a JSON-RPC error, while arguments the catalog rejects and a desktop problem give a
// successful response holding an error result.
std::optional<std::string> Session::callTool(const Rpc::Message& message,
                                             const Interrupted& interrupted) {
  const Json::Value* id = message.id;
  const Json::Value* name = message.params ? Json::member(*message.params, "name") : nullptr;
  if (name == nullptr || !name->IsString()) {
    return Rpc::error(id, Rpc::invalidParams, "Invalid params: tools/call needs \"name\"");
  }
  std::string_view toolName(name->GetString(), name->GetStringLength());
  if (!Catalog::known(toolName)) {
    return Rpc::error(id, Rpc::invalidParams, "Unknown tool: " + std::string(toolName));
  }
  const Json::Value* arguments = Json::member(*message.params, "arguments");
  Json::Value none(rapidjson::kObjectType);
  if (arguments == nullptr || arguments->IsNull()) arguments = &none;
  if (!arguments->IsObject()) {
    return Rpc::error(id, Rpc::invalidParams, "Invalid params: \"arguments\" must be an object");
  }

  Json::Document result;
  std::string problem;
  std::optional<Catalog::HelperRequest> request = Catalog::request(toolName, *arguments, problem);
  if (!request) {
    // Wrong arguments go back to the model, which can correct them.
    return Rpc::success(id, ToolText::errorResult(problem, result.GetAllocator()));
  }
  // A desktop problem answers the other tools right here; a request that maps to status still goes
  // to the helper.
  const bool permissions = request->method == "status";
  if (desktop_ && !desktop_->problem.empty() && !permissions) {
    return Rpc::success(id, ToolText::errorResult(desktop_->problem, result.GetAllocator()));
  }
  // Both are set before the call, because noteCancelled compares against current_ while the helper
  // works. Resetting the flag keeps the cancellation of an earlier call from stopping this one.
  current_ = Rpc::idKey(*id);
  currentCancelled_ = false;
  HelperReply reply = helper_.call(request->method, request->params, [&]() {
    // interrupted goes first, since a cancellation it hands to handleAside sets currentCancelled_,
    // which the next line then sees in the same check. It may be empty, hence the test before
    // calling it.
    bool stop = interrupted && interrupted();
    return stop || currentCancelled_;
  });
  // With no current id, a cancellation that comes later is remembered as one for a waiting
  // request.
  current_.clear();
  if (reply.kind == HelperReply::Kind::abandoned) return std::nullopt;
  // Its contents are built with result's allocator, so result has to outlive it; Rpc::success
  // makes its own copy.
  Json::Value call;
  if (request->method == "state") {
    call = stateTool_.result(reply, *request, result.GetAllocator());
  } else {
    ToolText::Context context;
    context.desktop = desktop_ ? &*desktop_ : nullptr;
    call = ToolText::callResult(request->method, reply, context, result.GetAllocator());
  }
  if (!structuredAllowed()) call.RemoveMember("structuredContent");
  return Rpc::success(id, call);
}

void Session::handleNotification(const Rpc::Message& message) {
  // notifications/initialized and the others need nothing from a server that
  // only has tools and sends no requests of its own.
  if (message.method == "notifications/cancelled" && message.params != nullptr) {
    noteCancelled(*message.params);
  }
}

// Ids are compared as JSON text, where the number 7 is 7 and the string keeps its quotes as "7",
// so the two do not match.
void Session::noteCancelled(const Json::Value& params) {
  const Json::Value* requestId = Json::member(params, "requestId");
  if (requestId == nullptr || !(requestId->IsString() || requestId->IsNumber())) return;
  std::string key = Rpc::idKey(*requestId);
  if (!current_.empty() && key == current_) {
    currentCancelled_ = true;
    return;
  }
  // Dropping before adding holds the queue to 256 entries. An id whose request never comes stays
  // until newer ones push it out.
  if (cancelled_.size() >= maxCancelled) cancelled_.pop_front();
  cancelled_.push_back(key);
}

// Uses up the entry it finds, so one remembered cancellation stops one request.
bool Session::takeCancelled(const std::string& key) {
  auto it = std::find(cancelled_.begin(), cancelled_.end(), key);
  if (it == cancelled_.end()) return false;
  cancelled_.erase(it);
  return true;
}

// Meant to run while callTool waits, so it must not start a second tool call: current_ has room
// for one id. Whatever could lead to one is returned unhandled.
Session::Aside Session::handleAside(std::string_view line) {
  Aside aside;
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
    aside.handled = true;
    return aside;
  }
  std::optional<Json::Document> parsed = Json::parse(line);
  if (!parsed) {
    aside.handled = true;
    aside.answer = handle(line, nullptr);
    return aside;
  }
  if (parsed->IsArray()) {
    if (!batchesAllowed()) return aside;
    // The batch stays queued whole, but its cancellations count now. If it holds a tools/call with
    // id 5 and a cancellation of 5, the id is remembered here and the call is dropped when its
    // turn comes.
    for (const Json::Value& member : parsed->GetArray()) {
      Rpc::Message message = Rpc::classify(member);
      if (message.kind == Rpc::Message::Kind::notification &&
          message.method == "notifications/cancelled" && message.params != nullptr) {
        noteCancelled(*message.params);
      }
    }
    return aside;
  }
  Rpc::Message message = Rpc::classify(*parsed);
  if (message.kind == Rpc::Message::Kind::request && message.method == "tools/call") return aside;
  aside.handled = true;
  // tools/call has already returned above, so this cannot reach the helper and needs no
  // interrupted. The answer may overtake those of calls still waiting.
  aside.answer = handleOne(*parsed, false, nullptr);
  return aside;
}

}  // namespace Mcp
