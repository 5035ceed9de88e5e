/*
 * Wraps another accessibility adapter and answers window frames in X pixels. State hangs on the
 * order of calls: application() records the app, reading its Windows records and places the
 * windows, and later Position and Size reads use the stored areas. beginWalk() then picks the
 * window whose inner elements need scaling, until the next walk or deadline. Elements that never
 * came through this path are passed on as the inner adapter reports them, unless such a walk is
 * active.
 */
#include "platform/x11/framed_accessibility.h"

#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <utility>

X11FramedAccessibility::X11FramedAccessibility(std::unique_ptr<Accessibility> inner,
                                               WindowLister lister)
    : inner_(std::move(inner)), lister_(std::move(lister)) {}

// The returned pointer leads into known_ and is valid until that entry is erased, here or by the
// pruning in remember().
X11FramedAccessibility::Known* X11FramedAccessibility::known(const ElementRef& element) {
  const auto it = known_.find(element.get());
  if (it == known_.end()) return nullptr;
  if (it->second.element.lock() != element) {
    known_.erase(it);  // another element at a freed one's address
    return nullptr;
  }
  return &it->second;
}

// Replaces any earlier entry, which also drops its stored area: listing an app's windows again
// therefore looks each of them up afresh.
void X11FramedAccessibility::remember(const ElementRef& element, std::int32_t pid, bool window) {
  if (!element) return;
  std::erase_if(known_, [](const auto& entry) { return entry.second.element.expired(); });
  Known entry;
  entry.element = element;
  entry.pid = pid;
  entry.window = window;
  known_[element.get()] = std::move(entry);
}

ElementRef X11FramedAccessibility::application(std::int32_t pid) {
  ElementRef app = inner_->application(pid);
  remember(app, pid, false);
  return app;
}

std::optional<WindowRect> X11FramedAccessibility::clientArea(const ElementRef& window, Known& entry,
                                                             const Owned* owned) {
  if (entry.looked) return entry.area;
  // Set before anything can fail, so a failed lookup is not repeated either. Until the window is
  // listed again it keeps its reported frame, unless placeByTitle() fills in the area.
  entry.looked = true;
  const AttrValue position = inner_->attribute(window, Attr::Position);
  const AttrValue size = inner_->attribute(window, Attr::Size);
  const auto* p = std::get_if<GeometryValue>(&position);
  const auto* s = std::get_if<GeometryValue>(&size);
  // One infinite or NaN term makes the whole sum non-finite, so a single test covers four values.
  // Negative positions are allowed, empty sizes are not.
  if (!p || !s || p->kind != GeometryValue::Kind::Point || s->kind != GeometryValue::Kind::Size ||
      !std::isfinite(p->first + p->second + s->first + s->second) || s->first <= 0 ||
      s->second <= 0) {
    return std::nullopt;
  }
  Owned read;
  // A listing passes in the windows it has read, and an absent list there means no match. Without
  // one, the lister is asked for this window alone.
  if (owned == nullptr) {
    if (lister_) read = lister_(entry.pid);
    owned = &read;
  }
  if (!*owned) return std::nullopt;
  if (auto place =
          X11ClientFrames::placeReported(**owned, {p->first, p->second, s->first, s->second})) {
    entry.area = place->area.client;
    entry.chrome = place->chrome;
    entry.scale = place->area.scale;
    entry.reported = {p->first, p->second};
    entry.placed = {place->area.matched.x, place->area.matched.y};
  }
  return entry.area;
}

AttrValue X11FramedAccessibility::attribute(const ElementRef& element, Attr attr) {
  Known* entry = known(element);
  if (entry && entry->window && (attr == Attr::Position || attr == Attr::Size)) {
    if (const auto area = clientArea(element, *entry)) {
      if (attr == Attr::Position)
        return GeometryValue{GeometryValue::Kind::Point, area->x, area->y};
      return GeometryValue{GeometryValue::Kind::Size, area->width, area->height};
    }
    return inner_->attribute(element, attr);
  }
  AttrValue value = inner_->attribute(element, attr);
  // Recorded windows are excluded because their areas are already in X pixels and would be scaled
  // twice.
  if (!entry && (attr == Attr::Position || attr == Attr::Size)) scaleToX11(value);
  if (entry && !entry->window && attr == Attr::Windows) {
    const std::int32_t pid = entry->pid;  // entry may move as windows are added
    if (auto* windows = std::get_if<std::vector<ElementRef>>(&value)) {
      for (const ElementRef& window : *windows) remember(window, pid, true);
      // Read once, so that the app's windows are matched against the same state of the screen and
      // the lister is not asked again per window.
      const Owned owned = lister_ ? lister_(pid) : std::nullopt;
      for (const ElementRef& window : *windows) {
        if (Known* w = known(window)) (void)clientArea(window, *w, &owned);
      }
      // Must come before the filter: unmapped() would otherwise drop a window that its title can
      // still place.
      placeByTitle(*windows, owned);
      std::erase_if(*windows, [&](const ElementRef& window) {
        return chrome(window) || unmapped(window, owned);
      });
    }
  }
  return value;
}

// Within a listing the lookup has already been made, so passing no list here does not start
// another read.
bool X11FramedAccessibility::chrome(const ElementRef& window) {
  Known* entry = known(window);
  return entry && clientArea(window, *entry) && entry->chrome;
}

std::unique_ptr<WalkScope> X11FramedAccessibility::beginWalk(const ElementRef& window,
                                                             std::int64_t maxNodes, int maxDepth) {
  // Ends the scaling of the previous walk first, since the new window may need none.
  scaledWindow_.reset();
  if (Known* entry = known(window);
      entry && entry->window && clientArea(window, *entry) && entry->scale != 1) {
    scaledWindow_ = window;
  }
  return inner_->beginWalk(window, maxNodes, maxDepth);
}

// Sizes are multiplied, points are measured from the window's origin. With the window reported at
// (10, 20), placed at (21, 41) and scale 2, an element at (60, 50) lands at (121, 101); plain
// doubling would give (120, 100).
void X11FramedAccessibility::scaleToX11(AttrValue& value) {
  const ElementRef window = scaledWindow_.lock();
  if (!window) return;
  const Known* entry = known(window);
  auto* g = std::get_if<GeometryValue>(&value);
  if (entry == nullptr || g == nullptr) return;
  if (g->kind == GeometryValue::Kind::Size) {
    g->first *= entry->scale;
    g->second *= entry->scale;
    return;
  }
  // From the window's own place: the toolkit rounds its origin to its own
  // pixels, which scaled alone would be off by up to the scale.
  g->first = entry->placed.first + (g->first - entry->reported.first) * entry->scale;
  g->second = entry->placed.second + (g->second - entry->reported.second) * entry->scale;
}

void X11FramedAccessibility::placeByTitle(const std::vector<ElementRef>& windows,
                                          const Owned& owned) {
  if (!owned || owned->empty()) return;
  std::vector<WindowRect> taken;
  std::vector<std::pair<ElementRef, std::string>> unplaced;
  for (const ElementRef& window : windows) {
    const Known* entry = known(window);
    if (entry == nullptr) continue;
    if (entry->area) {
      taken.push_back(*entry->area);
      continue;
    }
    const AttrValue title = inner_->attribute(window, Attr::Title);
    const auto* text = std::get_if<std::string>(&title);
    if (text != nullptr && !text->empty() && text->size() <= X11ClientFrames::kMaxMatchedTitle) {
      unplaced.emplace_back(window, *text);
    }
  }
  // Two unplaced windows with one title: either could be either X11 window,
  // so neither is placed.
  std::map<std::string_view, int> bearers;
  // The keys are views of the strings in unplaced, so that vector must not grow from here on:
  // moving its strings could leave the views dangling.
  for (const auto& item : unplaced) ++bearers[item.second];
  for (const auto& [window, title] : unplaced) {
    if (bearers[title] > 1) continue;
    const auto place = X11ClientFrames::placeTitled(*owned, title, taken);
    Known* entry = known(window);
    if (!place || entry == nullptr) continue;
    entry->area = place->area.client;
    entry->chrome = place->chrome;
    // No frame was matched, so no scale is known. With 1, beginWalk() leaves the window's elements
    // as reported, and the unset reported and placed origins are not used.
    entry->scale = 1;
  }
}

// True means the listing drops the window, so doubtful cases answer false: no position, no answer
// from X11, or no X11 windows at all. A missing minimised flag counts as not minimised.
bool X11FramedAccessibility::unmapped(const ElementRef& window, const Owned& owned) {
  Known* entry = known(window);
  if (!entry || clientArea(window, *entry, &owned)) return false;
  if (!std::holds_alternative<GeometryValue>(inner_->attribute(window, Attr::Position))) {
    return false;  // nothing to match: kept as the toolkit lists it
  }
  // Browsers list hidden popups as showing windows; a minimised window has
  // no viewable X11 window either, but is there.
  if (!owned || owned->empty()) return false;
  const AttrValue minimised = inner_->attribute(window, Attr::Minimized);
  const bool* flag = std::get_if<bool>(&minimised);
  return flag == nullptr || !*flag;
}
