// libFuzzer target: the MCP server's session (JSON-RPC framing, lifecycle,
// batches, cancellation, tool calls and their results) against a scripted
// helper whose replies come from the input too.
//
// Input: byte 0 bit 0 set means the session is initialized first with the
// protocol version that has batches (2025-03-26), else with the newest; the
// rest is lines. A line starting with '<' queues a helper reply: "<r" then a
// result's JSON, "<x" a refusal's message, "<u" an unavailable helper's
// message. Every other line is the client's; the line after it is also
// handed to the session while a call waits, as a line that arrives
// meanwhile would be.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fake_helper_link.h"
#include "session.h"

namespace {

// An answer goes to the client as one line of JSON: it must parse, and must
// hold no raw byte that a reader could take for a line end or a reordering.
void checkAnswer(const std::string& answer) {
  if (!Json::parse(answer)) __builtin_trap();
  if (answer.find('\n') != std::string::npos) __builtin_trap();
  for (std::string_view raw : {"\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xae", "\xe2\x81\xa6"}) {
    if (answer.find(raw) != std::string::npos) __builtin_trap();
  }
}

void queueReply(FakeHelperLink& helper, std::string_view line) {
  if (line.size() < 2) return;
  std::string body(line.substr(2));
  switch (line[1]) {
    case 'r': {
      Mcp::HelperReply reply;
      reply.kind = Mcp::HelperReply::Kind::result;
      std::optional<Json::Document> parsed = Json::parse(body);
      if (parsed) reply.result.CopyFrom(*parsed, reply.result.GetAllocator());
      helper.replies.push_back(std::move(reply));
      return;
    }
    case 'x':
      helper.refuse("never", body);
      return;
    case 'u':
      helper.fail(body);
      return;
    default:
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  bool batches = (data[0] & 1) != 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  FakeHelperLink helper;
  Mcp::Session session(helper);
  std::string version = batches ? "2025-03-26" : "2025-11-25";
  std::optional<std::string> opened = session.handle(
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")" + version +
          R"("}})",
      nullptr);
  if (!opened || session.version() != version) __builtin_trap();

  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i][0] == '<') {
      queueReply(helper, lines[i]);
      continue;
    }
    std::string_view next = i + 1 < lines.size() ? lines[i + 1] : std::string_view();
    helper.whileWaiting = [&session, next] {
      Mcp::Session::Aside aside = session.handleAside(next);
      if (aside.answer) checkAnswer(*aside.answer);
    };
    if (std::optional<std::string> answer = session.handle(lines[i], nullptr)) checkAnswer(*answer);
  }
  return 0;
}
