// libFuzzer target: what a tool call gives the model, from any reply the
// helper could send (every field of any type, texts of any content).
//
// Input: byte 0 picks the helper method (its low two bits: apps, windows,
// state, status) and, with bit 2, a refusal instead of a result; its bits 3
// to 7 set the state's rendering (compact off, interactive_only, max_depth 1,
// root 1, query "a" with max_chars 1000); the rest is the reply's result as
// JSON (or the refusal's message).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tool_text.h"

namespace {

// A text item must be valid UTF-8 JSON and hold no raw line or paragraph
// separator, C1 control or bidirectional control.
void checkText(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    auto n = static_cast<unsigned char>(text[i + 1]);
    if (b == 0xc2 && n >= 0x80 && n <= 0x9f) __builtin_trap();
    if (b == 0xe2 && i + 2 < text.size()) {
      auto m = static_cast<unsigned char>(text[i + 2]);
      if (n == 0x80 && ((m >= 0xa8 && m <= 0xae) || m == 0x8e || m == 0x8f)) __builtin_trap();
      if (n == 0x81 && m >= 0xa6 && m <= 0xa9) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const methods[] = {"apps", "windows", "state", "status"};
  std::string_view method = methods[data[0] & 3];
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  Mcp::HelperReply reply;
  if ((data[0] & 4) != 0) {
    reply.kind = Mcp::HelperReply::Kind::refused;
    reply.message.assign(body);
  } else {
    std::optional<Json::Document> parsed = Json::parse(body);
    if (!parsed) return 0;
    reply.kind = Mcp::HelperReply::Kind::result;
    reply.result.CopyFrom(*parsed, reply.result.GetAllocator());
  }
  Mcp::ToolText::Context context;
  context.view.compact = (data[0] & 0x08) == 0;
  context.view.interactiveOnly = (data[0] & 0x10) != 0;
  if ((data[0] & 0x20) != 0) context.view.maxDepth = 1;
  if ((data[0] & 0x40) != 0) context.view.root = 1;
  if ((data[0] & 0x80) != 0) {
    context.view.query = "a";
    context.view.maxChars = 1000;
  }
  Json::Document document;
  Json::Value result = Mcp::ToolText::callResult(method, reply, context, document.GetAllocator());
  if (!Json::write(result)) __builtin_trap();
  const Json::Value* content = Json::member(result, "content");
  if (content == nullptr || !content->IsArray() || content->Empty()) __builtin_trap();
  for (const Json::Value& item : content->GetArray()) {
    const Json::Value* text = Json::member(item, "text");
    if (text != nullptr && text->IsString())
      checkText({text->GetString(), text->GetStringLength()});
  }
  return 0;
}
