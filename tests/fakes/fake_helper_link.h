#pragma once
// An in-process stand-in for the MCP server's connection to the helper: it
// answers each call with the next scripted reply and records what was asked.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "helper_link.h"

class FakeHelperLink : public Mcp::HelperLink {
 public:
  struct Call {
    std::string method;
    std::string params;  // compact JSON
  };
  std::vector<Call> calls;
  std::deque<Mcp::HelperReply> replies;
  // Runs while a call waits, before interrupted is asked (a test hands the
  // session a line that arrives meanwhile).
  std::function<void()> whileWaiting;

  // Queues a reply whose result is the JSON text.
  void answer(const std::string& resultJson) {
    Mcp::HelperReply reply;
    reply.kind = Mcp::HelperReply::Kind::result;
    reply.result.Parse(resultJson.c_str());
    replies.push_back(std::move(reply));
  }
  void refuse(const std::string& code, const std::string& message) {
    Mcp::HelperReply reply;
    reply.kind = Mcp::HelperReply::Kind::refused;
    reply.code = code;
    reply.message = message;
    replies.push_back(std::move(reply));
  }
  void fail(const std::string& message) {
    Mcp::HelperReply reply;
    reply.kind = Mcp::HelperReply::Kind::unavailable;
    reply.message = message;
    replies.push_back(std::move(reply));
  }

  Mcp::HelperReply call(std::string_view method, const Json::Value& params,
                        const Mcp::Interrupted& interrupted) override {
    calls.push_back({std::string(method), Json::write(params).value_or("?")});
    if (whileWaiting) whileWaiting();
    Mcp::HelperReply reply;
    if (interrupted && interrupted()) {
      reply.kind = Mcp::HelperReply::Kind::abandoned;
      return reply;
    }
    if (replies.empty()) {
      reply.message = "no scripted reply";
      return reply;
    }
    reply = std::move(replies.front());
    replies.pop_front();
    return reply;
  }
};
