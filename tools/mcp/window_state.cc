/*
 * Reads the helper's JSON into plain structs without trusting the type of any field. The small
 * member readers return an empty optional or a fallback when a field does not fit; readElement
 * builds one record from them, and readWindowState reads the whole reply and links the records
 * into a tree. Text is copied into the structs except for the screenshot, which stays a view into
 * the reply.
 */
#include "window_state.h"

#include <algorithm>
#include <cmath>

namespace Mcp {
namespace {

// Up to 2^53 a double holds every whole number exactly, so a number that arrives as a double loses
// nothing within this range.
constexpr std::int64_t largest = std::int64_t{1} << 53;
// Deeper than the helper ever lists; a deeper record is placed here.
constexpr int deepest = 64;
constexpr std::size_t maxElements = 1500;

}  // namespace

// The view takes its length from the JSON value, so a NUL inside the text does not cut it short.
// It is valid only while the JSON value lives.
std::optional<std::string_view> textMember(const Json::Value& object, std::string_view key) {
  const Json::Value* value = Json::member(object, key);
  if (value == nullptr || !value->IsString()) return std::nullopt;
  return std::string_view(value->GetString(), value->GetStringLength());
}

// Only a JSON boolean counts: the text "true" or the number 1 gives the fallback.
bool flagMember(const Json::Value& object, std::string_view key, bool fallback) {
  const Json::Value* value = Json::member(object, key);
  return value != nullptr && value->IsBool() ? value->GetBool() : fallback;
}

std::optional<std::int64_t> integerMember(const Json::Value& object, std::string_view key) {
  const Json::Value* value = Json::member(object, key);
  return value != nullptr ? Json::integer(*value, -largest, largest) : std::nullopt;
}

// All or nothing: one missing or out-of-range number discards the rectangle, so no frame is half
// filled with zeros.
std::optional<Frame> frameMember(const Json::Value& object, std::string_view key) {
  const Json::Value* rect = Json::member(object, key);
  if (rect == nullptr || !rect->IsObject()) return std::nullopt;
  auto x = integerMember(*rect, "x");
  auto y = integerMember(*rect, "y");
  auto w = integerMember(*rect, "w");
  auto h = integerMember(*rect, "h");
  if (!x || !y || !w || !h) return std::nullopt;
  return Frame{*x, *y, *w, *h};
}

// Leaves parent at -1 and takes the depth as the record states it, within bounds; readWindowState
// settles both, since they depend on the records before.
Element readElement(const Json::Value& record, std::int64_t position) {
  Element element;
  // The list's own order is the index; a record cannot claim another's.
  element.index = position;
  // A depth of 200 becomes 64, -3 becomes 0, and a missing one 0.
  element.depth = static_cast<int>(
      std::clamp<std::int64_t>(integerMember(record, "depth").value_or(0), 0, deepest));
  element.role = std::string(textMember(record, "role").value_or(""));
  element.subrole = std::string(textMember(record, "subrole").value_or(""));
  if (auto title = textMember(record, "title")) element.title = std::string(*title);
  if (auto description = textMember(record, "description")) {
    element.description = std::string(*description);
  }
  // The integer test must come before the general number test, or 3 would be stored as the double
  // 3.0. An integer too large for int64 falls through to double. Null, arrays and objects leave
  // the value at monostate.
  if (const Json::Value* value = Json::member(record, "value")) {
    if (value->IsString()) {
      element.value = std::string(value->GetString(), value->GetStringLength());
    } else if (value->IsBool()) {
      element.value = value->GetBool();
    } else if (value->IsInt64()) {
      element.value = value->GetInt64();
    } else if (value->IsNumber() && std::isfinite(value->GetDouble())) {
      element.value = value->GetDouble();
    }
  }
  element.enabled = flagMember(record, "enabled", true);
  element.focused = flagMember(record, "focused", false);
  element.secure = flagMember(record, "secure", false);
  element.frame = frameMember(record, "frame");
  const Json::Value* actions = Json::member(record, "actions");
  if (actions != nullptr && actions->IsArray()) {
    for (const Json::Value& action : actions->GetArray()) {
      if (action.IsString())
        element.actions.emplace_back(action.GetString(), action.GetStringLength());
    }
  }
  return element;
}

WindowState readWindowState(const Json::Value& reply) {
  WindowState state;
  if (const Json::Value* app = Json::member(reply, "app")) {
    state.pid = integerMember(*app, "pid").value_or(0);
    state.appName = std::string(textMember(*app, "name").value_or(""));
    state.bundleId = std::string(textMember(*app, "bundleId").value_or(""));
  }
  state.window = integerMember(reply, "window");
  state.title = std::string(textMember(reply, "title").value_or(""));
  state.frame = frameMember(reply, "frame");
  state.relativeFrames = textMember(reply, "frameRelativeTo") == std::string_view("window");
  state.truncated = flagMember(reply, "truncated", false);
  state.png = textMember(reply, "png").value_or("");
  // The member's presence alone marks the failure: if it is not a string, the error is set but
  // empty.
  if (Json::member(reply, "screenshotError") != nullptr) {
    state.screenshotError = std::string(textMember(reply, "screenshotError").value_or(""));
  }
  const Json::Value* elements = Json::member(reply, "elements");
  if (elements == nullptr || !elements->IsArray()) return state;
  state.elements.reserve(std::min<std::size_t>(elements->Size(), maxElements));
  // The parent of each record is the nearest one before it that lies one
  // level higher; a record deeper than one below its predecessor is placed
  // one below it, so that every depth has a parent.
  std::vector<int> open;  // open[d]: position of the latest record at depth d
  for (const Json::Value& record : elements->GetArray()) {
    // The helper lists at most 1,500; anything past that is not kept.
    if (state.elements.size() >= maxElements) {
      // Set only when a 1,501st record turns up; a list of exactly 1,500 keeps the helper's own
      // flag.
      state.truncated = true;
      break;
    }
    int position = static_cast<int>(state.elements.size());
    Element element = readElement(record, position);
    if (position == 0) element.depth = 0;
    // The depth now never exceeds open.size(), so the resize below only shrinks and every entry
    // left is a real position. Depths 0, 2, 2, 1, 0 become 0, 1, 2, 1, 1 with parents -1, 0, 1, 0,
    // 0.
    element.depth = std::min(element.depth, static_cast<int>(open.size()));
    // Only the first record may be the root; a later one at depth 0 becomes its child. This also
    // keeps open from being emptied before back() is read.
    if (position > 0 && element.depth == 0) element.depth = 1;
    open.resize(static_cast<std::size_t>(element.depth));
    element.parent = element.depth == 0 ? -1 : open.back();
    open.push_back(position);
    state.elements.push_back(std::move(element));
  }
  return state;
}

}  // namespace Mcp
