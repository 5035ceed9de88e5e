/*
 * Flattens sway's tree of outputs, workspaces and containers into a list of windows. The entry
 * point bounds the size and requires a JSON object, then a recursive walk carries down what a view
 * needs from its ancestors: the output's name, the workspace's rectangle and the count of title
 * bars. Each view is read together with that context. The small readers yield false or nothing for
 * a member of the wrong type, so a bad field costs only itself and not the window.
 */
#include "platform/wayland/sway/tree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/json.h"

namespace SwayTree {
namespace {

// Coordinates beyond this are no screen's; such a rectangle is dropped.
constexpr std::int64_t maxCoordinate = 1 << 20;

std::optional<std::string> text(const Json::Value& node, std::string_view key) {
  return Json::boundedText(node, key, maxText);
}

bool flag(const Json::Value& node, std::string_view key) {
  const Json::Value* value = Json::member(node, key);
  return value != nullptr && value->IsBool() && value->GetBool();
}

struct Box {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};

// All four numbers or nothing: one missing or out of range drops the whole rectangle, so no caller
// meets a half-filled one.
std::optional<Box> box(const Json::Value& node, std::string_view key) {
  const Json::Value* value = Json::member(node, key);
  if (value == nullptr || !value->IsObject()) return std::nullopt;
  Box b;
  std::int64_t* fields[] = {&b.x, &b.y, &b.width, &b.height};
  const char* names[] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    const Json::Value* field = Json::member(*value, names[i]);
    std::optional<std::int64_t> n;
    if (field != nullptr) n = Json::integer(*field, -maxCoordinate, maxCoordinate);
    if (!n) return std::nullopt;
    *fields[i] = *n;
  }
  // The range above admits negatives for x and y, which an output left of or above the origin has;
  // sizes must not be negative.
  if (b.width < 0 || b.height < 0) return std::nullopt;
  return b;
}

WindowRect rectOf(const Box& b) {
  return WindowRect{static_cast<double>(b.x), static_cast<double>(b.y),
                    static_cast<double>(b.width), static_cast<double>(b.height)};
}

// What a view takes from the nodes above it; copied for every node, so the
// output's name is shared rather than copied.
struct Context {
  std::shared_ptr<const std::string> output;
  std::optional<Box> workspace;
  // Title bars drawn right above a view's rect: one, or in a stacked
  // container every child's.
  std::int64_t titleBars = 1;
};

CompositorWindow window(const Json::Value& node, const std::string& shell, const Context& context) {
  CompositorWindow w;
  if (const Json::Value* id = Json::member(node, "id")) {
    w.id = static_cast<std::uint64_t>(Json::integer(*id, 0, INT64_MAX).value_or(0));
  }
  if (context.output) w.output = *context.output;
  if (const Json::Value* pid = Json::member(node, "pid")) {
    // A bad pid becomes 0, which WaylandWindows never matches, since it refuses pids of 0 and
    // below.
    w.pid = static_cast<std::int32_t>(Json::integer(*pid, 0, INT32_MAX).value_or(0));
  }
  w.appId = text(node, "app_id");
  w.title = text(node, "name");
  w.focused = flag(node, "focused");
  w.visible = flag(node, "visible");
  w.xwayland = shell == "xwayland";
  // The X11 fields are read for Xwayland views only; a native window keeps their defaults.
  if (w.xwayland) {
    if (const Json::Value* id = Json::member(node, "window")) {
      w.x11Window = static_cast<std::uint32_t>(Json::integer(*id, 0, UINT32_MAX).value_or(0));
    }
    if (const Json::Value* props = Json::member(node, "window_properties");
        props != nullptr && props->IsObject()) {
      w.x11Class = text(*props, "class");
      w.x11Instance = text(*props, "instance");
      // The X11 window type as sway names it.
      static constexpr std::string_view kChrome[] = {"dock",          "desktop", "notification",
                                                     "tooltip",       "menu",    "popup_menu",
                                                     "dropdown_menu", "combo",   "splash"};
      const std::string type = text(*props, "window_type").value_or("");
      for (std::string_view chrome : kChrome) w.chrome = w.chrome || type == chrome;
    }
  }
  // The content sits at window_rect inside the container's rect; sway gives
  // rect without the title bars, which it draws right above it, each as high
  // as deco_rect.
  const auto outer = box(node, "rect");
  const auto inner = box(node, "window_rect");
  // window_rect is relative to rect, so the positions add: a rect at (100, 200) with a window_rect
  // at (2, 0) puts the content at (102, 200).
  if (outer && inner) {
    w.content = WindowRect{static_cast<double>(outer->x + inner->x),
                           static_cast<double>(outer->y + inner->y),
                           static_cast<double>(inner->width), static_cast<double>(inner->height)};
  }
  if (outer) {
    const auto decoration = box(node, "deco_rect");
    // Three stacked bars of 24 make 72: a rect with y 100 and height 500 becomes a frame with y 28
    // and height 572, so its lower edge stays at 600. Without a usable deco_rect the frame equals
    // rect.
    const std::int64_t bars =
        decoration ? std::min(decoration->height * context.titleBars, maxCoordinate) : 0;
    w.frame = rectOf(Box{outer->x, outer->y - bars, outer->width, outer->height + bars});
  }
  if (context.workspace) w.usable = rectOf(*context.workspace);
  return w;
}

bool typed(const Json::Value& node, std::string_view type) {
  const Json::Value* value = Json::member(node, "type");
  return value != nullptr && value->IsString() &&
         std::string_view(value->GetString(), value->GetStringLength()) == type;
}

// The context is taken by value, so what a node sets reaches its own descendants and not its
// siblings. It is updated before the node itself is read as a view.
void collect(const Json::Value& node, int depth, Context context,
             std::vector<CompositorWindow>& out) {
  // The depth limit bounds the recursion, and with it the stack that a deeply nested reply can
  // use.
  if (depth > maxDepth || !node.IsObject() || out.size() >= maxWindows) return;
  if (typed(node, "output")) {
    context.output = std::make_shared<const std::string>(text(node, "name").value_or(""));
    // A workspace's rectangle belongs to the output above it, so a new output starts without one.
    context.workspace.reset();
  } else if (typed(node, "workspace")) {
    context.workspace = box(node, "rect");
  }
  // Views are the nodes that carry a shell; containers and workspaces do not.
  if (auto shell = text(node, "shell")) {
    // A node with a shell but another type is not listed, yet its children are still visited
    // below.
    if (typed(node, "con") || typed(node, "floating_con")) {
      out.push_back(window(node, *shell, context));
    }
  }
  // This order puts tiled children before floating ones in the result.
  for (const char* key : {"nodes", "floating_nodes"}) {
    const Json::Value* children = Json::member(node, key);
    if (children == nullptr || !children->IsArray()) continue;
    Context inner = context;
    // The count comes from the direct parent alone: a container nested in a stacked one starts
    // again at 1 for its own children.
    inner.titleBars = 1;
    if (std::string_view(key) == "nodes") {
      const Json::Value* layout = Json::member(node, "layout");
      if (layout != nullptr && layout->IsString() &&
          std::string_view(layout->GetString(), layout->GetStringLength()) == "stacked") {
        // In a stacked container with three tiled children, each child's frame is extended by
        // three bars; floating children keep one.
        inner.titleBars = static_cast<std::int64_t>(children->Size());
      }
    }
    for (const Json::Value& child : children->GetArray()) {
      // Checked here as well, so a full list ends the loop without copying the context for each
      // remaining child.
      if (out.size() >= maxWindows) return;
      collect(child, depth + 1, inner, out);
    }
  }
}

}  // namespace

std::optional<std::vector<CompositorWindow>> parse(std::string_view reply) {
  if (reply.size() > maxReplyBytes) return std::nullopt;
  auto document = Json::parse(reply);
  // Nothing means an unusable reply; an object that holds no views gives an empty list instead.
  if (!document || !document->IsObject()) return std::nullopt;
  std::vector<CompositorWindow> windows;
  collect(*document, 0, Context{}, windows);
  return windows;
}

}  // namespace SwayTree
