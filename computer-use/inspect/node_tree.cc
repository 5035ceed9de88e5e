#include "inspect/node_tree.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "inspect/clip.h"
#include "common/inspect_error.h"
#include "inspect/reading.h"
#include "inspect/rect.h"

namespace Inspect {
namespace {

constexpr std::string_view secureField = "AXSecureTextField";
// The role of a terminal's screen (without "AX", as the records give it).
constexpr std::string_view terminalRole = "Terminal";
// Room for a typical record; larger ones spill into heap chunks.
constexpr std::size_t scratchSize = 8192;

// Adds key with the clipped text when the value is a non-empty text.
void addClipped(Json::Value& record, const char* key, const AttrValue& value, ClipLimit limit,
                Json::Allocator& allocator) {
  const std::string* text = asText(value);
  if (text == nullptr) return;
  if (auto clipped = clip(*text, limit)) {
    record.AddMember(rapidjson::StringRef(key), Json::text(*clipped, allocator), allocator);
  }
}

// The value rule: texts clipped, numbers and booleans as they are, anything
// else left out.
void addValue(Json::Value& record, const AttrValue& value, Json::Allocator& allocator) {
  if (std::holds_alternative<std::string>(value)) {
    addClipped(record, "value", value, valueClip, allocator);
  } else if (const bool* b = std::get_if<bool>(&value)) {
    record.AddMember("value", *b, allocator);
  } else if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) {
    record.AddMember("value", Json::Value(*i), allocator);
  } else if (const double* d = std::get_if<double>(&value)) {
    // JSON has no NaN or infinity; such a number would spoil the whole reply.
    if (std::isfinite(*d)) record.AddMember("value", Json::Value(*d), allocator);
  }
}

}  // namespace

std::string removeAX(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == 'A' && i + 1 < text.size() && text[i + 1] == 'X') {
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

Json::Value node(const ElementRef& element, std::int64_t index, std::int64_t depth,
                 Platform& platform, Json::Allocator& allocator) {
  Json::Value record(rapidjson::kObjectType);
  record.AddMember("index", Json::Value(index), allocator);
  record.AddMember("depth", Json::Value(depth), allocator);

  AttrValue roleValue = attr(element, Attr::Role, platform);
  AttrValue subroleValue = attr(element, Attr::Subrole, platform);
  const std::string* role = asText(roleValue);
  const std::string* subrole = asText(subroleValue);
  record.AddMember("role", Json::text(role ? removeAX(*role) : std::string(), allocator),
                   allocator);
  if (subrole) record.AddMember("subrole", Json::text(removeAX(*subrole), allocator), allocator);

  addClipped(record, "title", attr(element, Attr::Title, platform), titleClip, allocator);
  addClipped(record, "description", attr(element, Attr::Description, platform), titleClip,
             allocator);

  bool secure = (subrole && *subrole == secureField) || (role && *role == secureField);
  if (secure) {
    record.AddMember("secure", true, allocator);
    record.AddMember("value", "[redacted]", allocator);
  } else {
    addValue(record, attr(element, Attr::Value, platform), allocator);
  }

  if (asBool(attr(element, Attr::Enabled, platform)) == false) {
    record.AddMember("enabled", false, allocator);
  }
  if (asBool(attr(element, Attr::Focused, platform)) == true) {
    record.AddMember("focused", true, allocator);
  }

  if (auto bounds = frame(element, platform)) {
    if (auto dictionary = rect(*bounds, allocator)) {
      record.AddMember("frame", *dictionary, allocator);
    }
  }

  auto actions = platform.accessibility.actionNames(element);
  if (actions && !actions->empty()) {
    Json::Value list(rapidjson::kArrayType);
    list.Reserve(static_cast<rapidjson::SizeType>(actions->size()), allocator);
    for (const std::string& action : *actions) {
      std::string name = clip(removeAX(action), actionClip).value_or(std::string());
      list.PushBack(Json::text(name, allocator), allocator);
    }
    record.AddMember("actions", list, allocator);
  }
  return record;
}

WalkResult walk(const ElementRef& window, std::int64_t budget, Platform& platform,
                Json::Allocator& allocator, std::chrono::steady_clock::time_point deadline,
                std::size_t byteBudget) {
  // Lets the adapter fetch the subtree in bulk; it must outlive every read.
  auto scope = platform.accessibility.beginWalk(window, budget, maxWalkDepth);

  struct Pending {
    ElementRef element;
    std::int64_t depth;
  };
  std::vector<Pending> stack{{window, 0}};
  WalkResult result{Json::Value(rapidjson::kArrayType), false};
  // The budget bounds the list (at most 1,500 slots of 16 bytes); reserving
  // it spares the copies of a list grown one step at a time.
  result.elements.Reserve(
      static_cast<rapidjson::SizeType>(std::clamp<std::int64_t>(budget, 1, maxNodes)), allocator);
  std::int64_t count = 0;
  std::size_t bytes = 0;
  alignas(std::max_align_t) char scratchBuffer[scratchSize];
  Json::Allocator scratch(scratchBuffer, sizeof scratchBuffer);
  while (!stack.empty()) {
    Pending next = std::move(stack.back());
    stack.pop_back();
    if (count >= budget || (count > 0 && std::chrono::steady_clock::now() >= deadline)) {
      // This element and whatever is still stacked stay unread.
      result.truncated = true;
      break;
    }
    // Built in scratch memory, then copied with exactly as many members as it
    // got: a record grown in place reserves room for sixteen members in every
    // object, which more than doubles the memory of a large reply.
    bool fits = true;
    {
      Json::Value record = node(next.element, count, next.depth, platform, scratch);
      // A terminal in any app is a terminal: the whole reply becomes the
      // refusal, and nothing read so far leaves.
      if (const Json::Value* role = Json::member(record, "role");
          role != nullptr && role->IsString() &&
          std::string_view(role->GetString()) == terminalRole) {
        throw InspectError("never", "This app can never be used by an agent.");
      }
      // Its size as sent, with the comma before it.
      std::size_t size = Json::writtenSize(record).value_or(0) + (count > 0 ? 1 : 0);
      fits = count == 0 || size <= byteBudget - std::min(bytes, byteBudget);
      if (fits) {
        bytes += size;
        result.elements.PushBack(Json::Value(record, allocator), allocator);
      }
    }
    scratch.Clear();
    if (!fits) {
      // Read but not listed: the reply would pass its size.
      result.truncated = true;
      break;
    }
    ++count;
    if (next.depth >= maxWalkDepth) continue;
    AttrValue children = attr(next.element, Attr::Children, platform);
    if (std::chrono::steady_clock::now() >= deadline) {
      // Reads past the deadline are absent: these children may be missing.
      result.truncated = true;
      break;
    }
    if (auto* list = asElements(children)) {
      // Only the first children that the rest of the budget can reach, and
      // one more that tells the walk was cut; the others could never be
      // visited, however many an app lists.
      auto reach =
          std::min<std::size_t>(list->size(), static_cast<std::size_t>(budget - count) + 1);
      // Last child first onto the stack, so that the first child comes next.
      for (std::size_t i = reach; i-- > 0;) {
        stack.push_back({std::move((*list)[i]), next.depth + 1});
      }
    }
  }
  // Elements the adapter fetched in part are listed with what it has.
  if (scope && scope->cutShort()) result.truncated = true;
  return result;
}

}  // namespace Inspect
