/*
 * Turns the script's JSON text into CompositorWindow records in stacking order. parse checks the
 * size and the outer array, then passes each object to window, which reads it field by field. The
 * small readers answer nullopt or false for a value of the wrong shape, so a bad field costs that
 * field and not the window or the list. No state is kept between calls.
 */
#include "platform/wayland/kwin/window_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/json.h"

namespace KWinWindowList {
namespace {

// Coordinates beyond this are no screen's; such a rectangle is dropped.
constexpr double maxCoordinate = 1 << 20;

std::optional<std::string> text(const Json::Value& node, std::string_view key) {
  return Json::boundedText(node, key, maxText);
}

// A missing member and one that is not a boolean both read as false.
bool flag(const Json::Value& node, std::string_view key) {
  const Json::Value* value = Json::member(node, key);
  return value != nullptr && value->IsBool() && value->GetBool();
}

// [x, y, width, height], finite, within the coordinate bound, not negative
// in size.
std::optional<WindowRect> rect(const Json::Value& node, std::string_view key) {
  const Json::Value* value = Json::member(node, key);
  if (value == nullptr || !value->IsArray() || value->Size() != 4) return std::nullopt;
  double v[4];
  // One bad number drops the whole rectangle: [0, 0, 1920, 1080] passes, but [0, 0, 1920, "1080"]
  // gives none. Negative positions are allowed, negative sizes are not.
  for (rapidjson::SizeType i = 0; i < 4; ++i) {
    const Json::Value& n = (*value)[i];
    if (!n.IsNumber()) return std::nullopt;
    v[i] = n.GetDouble();
    if (!std::isfinite(v[i]) || std::fabs(v[i]) > maxCoordinate) return std::nullopt;
  }
  if (v[2] < 0 || v[3] < 0) return std::nullopt;
  return WindowRect{v[0], v[1], v[2], v[3]};
}

// KWin's ids are UUIDs in braces; anything else is no handle of its.
bool usableHandle(std::string_view id) {
  // A UUID in braces has 38 characters, well within the bound.
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-' ||
           c == '{' || c == '}';
  });
}

CompositorWindow window(const Json::Value& node) {
  CompositorWindow w;
  // Without a usable id, handle and id keep their defaults and the window is still returned.
  if (auto id = text(node, "id"); id && usableHandle(*id)) {
    w.handle = *id;
    w.id = numberOf(*id);
  }
  if (const Json::Value* pid = Json::member(node, "pid")) {
    // A pid that is negative, too large or no integer becomes 0, which KWinSource::windows treats
    // as unknown.
    w.pid = static_cast<std::int32_t>(Json::integer(*pid, 0, INT32_MAX).value_or(0));
  }
  w.output = text(node, "output").value_or("");
  w.title = text(node, "caption");
  w.xwayland = flag(node, "x11");
  if (w.xwayland) {
    if (const Json::Value* id = Json::member(node, "x11Window")) {
      w.x11Window = static_cast<std::uint32_t>(Json::integer(*id, 0, UINT32_MAX).value_or(0));
    }
    w.x11Class = text(node, "resourceClass");
    w.x11Instance = text(node, "resourceName");
  } else {
    w.appId = text(node, "appId");
  }
  w.focused = flag(node, "active");
  w.minimized = flag(node, "minimized");
  w.visible = !w.minimized.value_or(false) && !flag(node, "hidden");

  const auto frame = rect(node, "frame");
  const auto client = rect(node, "client");
  w.buffer = rect(node, "buffer");
  if (w.xwayland) {
    if (client) {
      w.content = *client;
    } else if (frame) {
      w.content = *frame;
    }
  } else if (frame && w.buffer) {
    // A frame at 100,100 of 800x600 with a buffer at 100,130 of 800x570 gives the buffer, without
    // the 30 units of title bar. If the two do not meet, the frame is used.
    w.content = overlap(*frame, *w.buffer).value_or(*frame);
  } else if (frame) {
    w.content = *frame;
  } else if (w.buffer) {
    w.content = *w.buffer;
  }
  return w;
}

}  // namespace

std::uint64_t numberOf(std::string_view handle) {
  // FNV-1a: the same text gives the same number in every list.
  std::uint64_t hash = 14695981039346656037ull;
  // The cast keeps bytes above 127 from being sign-extended, so the number does not depend on
  // whether char is signed.
  for (const char c : handle) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash != 0 ? hash : 1;
}

std::optional<WindowRect> overlap(const WindowRect& a, const WindowRect& b) {
  const double left = std::max(a.x, b.x);
  const double top = std::max(a.y, b.y);
  const double right = std::min(a.x + a.width, b.x + b.width);
  const double bottom = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that only touch do not overlap: x 0 with width 100 against x 100 gives left and
  // right both 100.
  if (right <= left || bottom <= top) return std::nullopt;
  return WindowRect{left, top, right - left, bottom - top};
}

std::optional<std::vector<CompositorWindow>> parse(std::string_view reply) {
  if (reply.size() > maxReplyBytes) return std::nullopt;
  auto document = Json::parse(reply);
  if (!document || !document->IsArray()) return std::nullopt;
  std::vector<ListedWindow> listed;
  for (const Json::Value& node : document->GetArray()) {
    // Counts windows taken in the reply's order, before sorting, so those past the 512th are
    // dropped wherever they are stacked. Elements that are no objects do not count.
    if (listed.size() >= maxWindows) break;
    if (!node.IsObject()) continue;
    ListedWindow entry;
    entry.window = window(node);
    if (const Json::Value* stacking = Json::member(node, "stacking")) {
      // A stacking value outside the 32-bit range, or no integer, counts as 0.
      entry.stacking = Json::integer(*stacking, INT32_MIN, INT32_MAX).value_or(0);
    }
    listed.push_back(std::move(entry));
  }
  return inStackingOrder(std::move(listed));
}

}  // namespace KWinWindowList
