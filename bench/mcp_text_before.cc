// The rendering as it stood, unchanged but for the names around it.
#include "mcp_text_before.h"

#include <string>

namespace Before {
// Declared ahead because the functions in the unnamed namespace call these two, whose definitions
// further down call back into that namespace.
std::string quoted(std::string_view text);
std::string elementLines(const Json::Value& elements);
namespace {

// Lets the JSON writer do the quoting, so quotes, backslashes and line breaks come out escaped and
// a title with a line break can't split an element's line. If writing fails, the result is an
// empty pair of quotes.
std::string quotedAlways(std::string_view text) {
  Json::Document document;
  Json::Value value = Json::text(text, document.GetAllocator());
  return Json::write(value).value_or("\"\"");
}

// Decides whether quoted may leave out the quotes: "text-field" passes, "text field" does not, nor
// does any non-ASCII letter. Empty text is not plain, so it shows as "" instead of vanishing from
// the line.
bool plainWord(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The view points into the JSON value, which must outlive it. A missing key, a value that is not a
// string and an empty string all look the same here; callers that care test for the key first.
std::string_view stringOf(const Json::Value& object, std::string_view key) {
  const Json::Value* value = Json::member(object, key);
  if (value == nullptr || !value->IsString()) return {};
  return {value->GetString(), value->GetStringLength()};
}

bool flag(const Json::Value& object, std::string_view key) {
  const Json::Value* value = Json::member(object, key);
  return value != nullptr && value->IsBool() && value->GetBool();
}

// Writes the number as JSON does, with "?" for a missing or non-numeric field, so a broken record
// still gives a full line.
std::string number(const Json::Value& object, std::string_view key) {
  const Json::Value* value = Json::member(object, key);
  if (value == nullptr || !value->IsNumber()) return "?";
  return Json::write(*value).value_or("?");
}

// " @x,y WxH" for a rectangle record, or nothing.
std::string frame(const Json::Value& object) {
  const Json::Value* rect = Json::member(object, "frame");
  if (rect == nullptr || !rect->IsObject()) return {};
  return " @" + number(*rect, "x") + "," + number(*rect, "y") + " " + number(*rect, "w") + "x" +
         number(*rect, "h");
}

// Strings keep their quotes even when plain, so the text "12" can be told from the number 12.
// Null, arrays and objects become "?".
std::string scalar(const Json::Value& value) {
  if (value.IsString()) return quotedAlways({value.GetString(), value.GetStringLength()});
  if (value.IsNumber() || value.IsBool()) return Json::write(value).value_or("?");
  return "?";
}

// Builds one line without a line break at its end. A focused button at depth 1 with index 7 reads,
// after two spaces: [7] button "OK" focused @10,20 80x24 actions=press.
std::string elementLine(const Json::Value& element) {
  std::string line;
  const Json::Value* depth = Json::member(element, "depth");
  // The bounds 0 to 64 also limit the indent, to 128 spaces at most. A depth that is missing or
  // gives no integer counts as 0.
  std::int64_t levels = depth ? Json::integer(*depth, 0, 64).value_or(0) : 0;
  line.append(static_cast<std::size_t>(levels) * 2, ' ');
  line.append("[").append(number(element, "index")).append("] ");
  std::string_view role = stringOf(element, "role");
  line += role.empty() ? "?" : quoted(role);
  if (Json::member(element, "subrole") != nullptr)
    line.append("/").append(quoted(stringOf(element, "subrole")));
  if (Json::member(element, "title") != nullptr)
    line.append(" ").append(quotedAlways(stringOf(element, "title")));
  if (Json::member(element, "description") != nullptr) {
    line.append(" desc=").append(quotedAlways(stringOf(element, "description")));
  }
  if (const Json::Value* value = Json::member(element, "value"))
    line.append(" value=").append(scalar(*value));
  const Json::Value* enabled = Json::member(element, "enabled");
  // Only an explicit false marks the element disabled; a record without the field says nothing
  // about it.
  if (enabled != nullptr && enabled->IsBool() && !enabled->GetBool()) line += " disabled";
  if (flag(element, "focused")) line += " focused";
  if (flag(element, "secure")) line += " secure";
  line += frame(element);
  const Json::Value* actions = Json::member(element, "actions");
  if (actions != nullptr && actions->IsArray() && !actions->Empty()) {
    line += " actions=";
    bool first = true;
    for (const Json::Value& action : actions->GetArray()) {
      if (!action.IsString()) continue;
      if (!first) line += ",";
      line += quoted({action.GetString(), action.GetStringLength()});
      // Cleared only once a name is written, so skipped entries that are not strings leave no
      // stray comma.
      first = false;
    }
  }
  return line;
}

std::string stateTextImpl(const Json::Value& state) {
  std::string text;
  if (const Json::Value* app = Json::member(state, "app"); app != nullptr && app->IsObject()) {
    text += "app " + quotedAlways(stringOf(*app, "name")) + " (" +
            quoted(stringOf(*app, "bundleId")) + ") pid " + number(*app, "pid") + "\n";
  }
  text += "window " + number(state, "window") + " " + quotedAlways(stringOf(state, "title")) +
          frame(state) + "\n";
  const Json::Value* elements = Json::member(state, "elements");
  // Anything but an array counts as 0, in step with elementLines, which gives no text for it.
  std::size_t count = elements != nullptr && elements->IsArray() ? elements->Size() : 0;
  text += std::to_string(count) + " elements";
  if (flag(state, "truncated")) {
    text += ", cut at the node budget (max_nodes up to 1500 shows more)";
  }
  text += ":\n";
  if (elements != nullptr) text += elementLines(*elements);
  if (Json::member(state, "screenshotError") != nullptr) {
    // The element lines end without a line break, so this one has to start with its own.
    text += "\nNo screenshot: " + std::string(stringOf(state, "screenshotError"));
  }
  return text;
}

}  // namespace

std::string quoted(std::string_view text) {
  return plainWord(text) ? std::string(text) : quotedAlways(text);
}

std::string elementLines(const Json::Value& elements) {
  std::string text;
  if (!elements.IsArray()) return text;
  for (const Json::Value& element : elements.GetArray()) {
    // The break goes between lines, never after the last.
    if (!text.empty()) text += "\n";
    text += elementLine(element);
  }
  return text;
}

std::string stateText(const Json::Value& state) { return ::Before::stateTextImpl(state); }

}  // namespace Before
