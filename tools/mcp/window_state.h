#pragma once
// A window state as the helper sends it, read into plain values: every field
// type-checked, anything missing or of another type left empty, so that the
// rendering never meets a value it did not expect. Also who is whose parent,
// rebuilt from the depths.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"

namespace Mcp {

struct Frame {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t w = 0;
  std::int64_t h = 0;
  bool operator==(const Frame&) const = default;
};

// A text, a number or a boolean; monostate when there is none.
using ElementValue = std::variant<std::monostate, std::string, std::int64_t, double, bool>;

struct Element {
  std::int64_t index = 0;  // position in the helper's list, which is its "index"
  int depth = 0;           // levels below the window
  int parent = -1;         // position of the parent in the list; -1 for the window
  std::string role;
  std::string subrole;
  std::optional<std::string> title;
  std::optional<std::string> description;
  ElementValue value;
  bool enabled = true;
  bool focused = false;
  bool secure = false;
  std::optional<Frame> frame;
  std::vector<std::string> actions;
};

struct WindowState {
  std::int64_t pid = 0;
  std::string appName;
  std::string bundleId;
  std::optional<std::int64_t> window;
  std::string title;
  std::optional<Frame> frame;
  bool relativeFrames = false;  // frames are relative to the window, at 0,0
  bool truncated = false;
  std::vector<Element> elements;
  std::string_view png;  // Base64; points into the reply it was read from
  std::optional<std::string> screenshotError;
};

// Reads a "state" result. The window state refers to reply for its png, so
// reply must outlive it.
[[nodiscard]] WindowState readWindowState(const Json::Value& reply);

// Reads one element record at position `position` of the list.
[[nodiscard]] Element readElement(const Json::Value& record, std::int64_t position);

// A member that is a string, as a view; nothing for any other type.
[[nodiscard]] std::optional<std::string_view> textMember(const Json::Value& object,
                                                         std::string_view key);
// A member that is a boolean; fallback for any other type.
[[nodiscard]] bool flagMember(const Json::Value& object, std::string_view key, bool fallback);
// A member that is a number, as a whole number within +-2^53.
[[nodiscard]] std::optional<std::int64_t> integerMember(const Json::Value& object,
                                                        std::string_view key);
// A member that is a rectangle record with four numbers.
[[nodiscard]] std::optional<Frame> frameMember(const Json::Value& object, std::string_view key);

}  // namespace Mcp
