#include "rpc_message.h"

#include "text_escape.h"

namespace Mcp::Rpc {
namespace {

// MCP ids are strings or numbers, never null.
bool usableId(const Json::Value& id) { return id.IsString() || id.IsNumber(); }

std::string envelope(const Json::Value* id, const char* key, Json::Value& body,
                     Json::Allocator& allocator) {
  Json::Value message(rapidjson::kObjectType);
  message.AddMember("jsonrpc", "2.0", allocator);
  Json::Value idCopy;
  if (id != nullptr) idCopy.CopyFrom(*id, allocator);
  message.AddMember("id", idCopy, allocator);
  message.AddMember(rapidjson::StringRef(key), body, allocator);
  std::optional<std::string> text = Json::write(message);
  // JSON may carry line separators raw; a client that shows or logs the
  // line must not take them for line ends.
  if (text) return TextEscape::json(std::move(*text));
  // Only a result holding text that is not UTF-8 gets here; the helper's
  // results are valid UTF-8, so this is a fault of ours.
  return R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Internal error"}})";
}

}  // namespace

Message classify(const Json::Value& value) {
  Message message;
  if (!value.IsObject()) {
    message.problem = "a message must be a JSON object";
    return message;
  }
  const Json::Value* id = Json::member(value, "id");
  if (id != nullptr && usableId(*id)) message.id = id;
  const Json::Value* version = Json::member(value, "jsonrpc");
  if (version == nullptr || !version->IsString() ||
      std::string_view(version->GetString()) != "2.0") {
    message.problem = "\"jsonrpc\" must be \"2.0\"";
    return message;
  }
  const Json::Value* method = Json::member(value, "method");
  if (method == nullptr) {
    // A client's response to a request of ours; this server sends none.
    bool answer =
        Json::member(value, "result") != nullptr || Json::member(value, "error") != nullptr;
    if (answer && message.id != nullptr) {
      message.kind = Message::Kind::response;
    } else {
      message.problem = "a message needs \"method\"";
    }
    return message;
  }
  if (!method->IsString()) {
    message.problem = "\"method\" must be a string";
    return message;
  }
  if (id != nullptr && !usableId(*id)) {
    message.problem = "\"id\" must be a string or a number";
    return message;
  }
  const Json::Value* params = Json::member(value, "params");
  if (params != nullptr && !params->IsObject() && !params->IsArray()) {
    message.problem = "\"params\" must be an object";
    return message;
  }
  message.method.assign(method->GetString(), method->GetStringLength());
  message.params = params;
  message.kind = id != nullptr ? Message::Kind::request : Message::Kind::notification;
  return message;
}

std::string success(const Json::Value* id, const Json::Value& result) {
  Json::Document document;
  Json::Value body;
  body.CopyFrom(result, document.GetAllocator());
  return envelope(id, "result", body, document.GetAllocator());
}

std::string error(const Json::Value* id, int code, std::string_view message) {
  Json::Document document;
  Json::Allocator& allocator = document.GetAllocator();
  Json::Value body(rapidjson::kObjectType);
  body.AddMember("code", code, allocator);
  body.AddMember("message", Json::text(message, allocator), allocator);
  return envelope(id, "error", body, allocator);
}

std::string idKey(const Json::Value& id) { return Json::write(id).value_or(""); }

}  // namespace Mcp::Rpc
