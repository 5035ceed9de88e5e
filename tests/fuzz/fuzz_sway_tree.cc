// libFuzzer target: sway's get_tree reply, any bytes that whoever serves the
// IPC socket could send. The parser, then what is built on its windows: the
// places the screen copy takes, the cover check of each against the others
// and the choice of a process's window.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "platform/wayland/compositor_window_places.h"
#include "platform/wayland/sway/tree.h"
#include "platform/wayland/windows.h"
#include "platform/wayland/wlr/window_cover.h"

namespace {

// What the parser promises of every text it keeps.
void checkText(const std::optional<std::string>& text) {
  if (!text) return;
  // Cut to the bound, then repaired within it: a character cut in two becomes
  // U+FFFD, and replacements never take it past the bound.
  if (text->empty() || text->size() > SwayTree::maxText || !Utf8::valid(*text)) {
    __builtin_trap();
  }
}

// The cover check of the place at target against all the others, split at it.
void cover(const std::vector<WaylandWindowPlace>& places, std::size_t target) {
  CoverScene scene;
  scene.content = places[target].content;
  scene.opaque = target % 2 == 0;
  scene.usable = places[target].usable;
  std::vector<std::int32_t> mayShow;
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (i == target) continue;
    (i < target ? scene.above : scene.below).push_back({places[i].frame, places[i].pid});
    if (places[i].pid && i % 3 == 0) mayShow.push_back(*places[i].pid);
  }
  (void)coverRefusal(scene, mayShow);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto windows = SwayTree::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!windows) return 0;
  if (windows->size() > SwayTree::maxWindows) __builtin_trap();
  for (const CompositorWindow& window : *windows) {
    checkText(window.title);
    checkText(window.appId);
    checkText(window.x11Class);
    checkText(window.x11Instance);
    if (window.pid < 0 || window.content.width < 0 || window.content.height < 0 ||
        window.frame.width < 0 || window.frame.height < 0) {
      __builtin_trap();
    }
  }

  const auto places = CompositorWindowPlaces::placesOf(*windows);
  if (places.size() > windows->size()) __builtin_trap();
  for (const WaylandWindowPlace& place : places) {
    // Every place holds its content within what it draws.
    const WindowRect& c = place.content;
    const WindowRect& f = place.frame;
    if (c.x < f.x || c.y < f.y || c.x + c.width > f.x + f.width ||
        c.y + c.height > f.y + f.height) {
      __builtin_trap();
    }
  }
  // A bounded number of targets: the check is linear in the places.
  for (std::size_t target = 0; target < places.size() && target < 8; ++target) {
    cover(places, target);
  }

  if (!windows->empty()) {
    const CompositorWindow& first = windows->front();
    (void)WaylandWindows::choose(*windows, first.title.value_or(""),
                                 static_cast<std::int32_t>(first.content.width),
                                 static_cast<std::int32_t>(first.content.height));
  }
  return 0;
}
