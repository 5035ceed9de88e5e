#include "platform/x11/framed_accessibility.h"

#include <cmath>

#include "platform/x11/client_frames.h"

X11FramedAccessibility::X11FramedAccessibility(std::unique_ptr<Accessibility> inner)
    : inner_(std::move(inner)) {}

X11FramedAccessibility::Known* X11FramedAccessibility::known(const ElementRef& element) {
  const auto it = known_.find(element.get());
  if (it == known_.end()) return nullptr;
  if (it->second.element.lock() != element) {
    known_.erase(it);  // another element at a freed one's address
    return nullptr;
  }
  return &it->second;
}

void X11FramedAccessibility::remember(const ElementRef& element, std::int32_t pid, bool window) {
  if (!element) return;
  std::erase_if(known_, [](const auto& entry) { return entry.second.element.expired(); });
  known_[element.get()] = Known{element, pid, window, false, std::nullopt, false, 1, {0, 0}, {0, 0}};
}

ElementRef X11FramedAccessibility::application(std::int32_t pid) {
  ElementRef app = inner_->application(pid);
  remember(app, pid, false);
  return app;
}

std::optional<WindowRect> X11FramedAccessibility::clientArea(const ElementRef& window,
                                                             Known& entry) {
  if (entry.looked) return entry.area;
  entry.looked = true;
  const AttrValue position = inner_->attribute(window, Attr::Position);
  const AttrValue size = inner_->attribute(window, Attr::Size);
  const auto* p = std::get_if<GeometryValue>(&position);
  const auto* s = std::get_if<GeometryValue>(&size);
  if (!p || !s || p->kind != GeometryValue::Kind::Point || s->kind != GeometryValue::Kind::Size ||
      !std::isfinite(p->first + p->second + s->first + s->second)) {
    return std::nullopt;
  }
  if (auto place = X11ClientFrames::place(entry.pid, {p->first, p->second, s->first, s->second})) {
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
  if (!entry && (attr == Attr::Position || attr == Attr::Size)) scaleToX11(value);
  if (entry && !entry->window && attr == Attr::Windows) {
    const std::int32_t pid = entry->pid;  // entry may move as windows are added
    if (auto* windows = std::get_if<std::vector<ElementRef>>(&value)) {
      for (const ElementRef& window : *windows) remember(window, pid, true);
      std::optional<bool> x11Speaks;
      std::erase_if(*windows, [&](const ElementRef& window) {
        return chrome(window) || unmapped(window, pid, x11Speaks);
      });
    }
  }
  return value;
}

bool X11FramedAccessibility::chrome(const ElementRef& window) {
  Known* entry = known(window);
  return entry && clientArea(window, *entry) && entry->chrome;
}

std::unique_ptr<WalkScope> X11FramedAccessibility::beginWalk(const ElementRef& window,
                                                             std::int64_t maxNodes, int maxDepth) {
  scaledWindow_.reset();
  if (Known* entry = known(window);
      entry && entry->window && clientArea(window, *entry) && entry->scale != 1) {
    scaledWindow_ = window;
  }
  return inner_->beginWalk(window, maxNodes, maxDepth);
}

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

bool X11FramedAccessibility::unmapped(const ElementRef& window, std::int32_t pid,
                                      std::optional<bool>& x11Speaks) {
  Known* entry = known(window);
  if (!entry || clientArea(window, *entry)) return false;
  if (!std::holds_alternative<GeometryValue>(inner_->attribute(window, Attr::Position))) {
    return false;  // nothing to match: kept as the toolkit lists it
  }
  // Browsers list hidden popups as showing windows; a minimised window has
  // no viewable X11 window either, but is there.
  if (!x11Speaks) x11Speaks = X11ClientFrames::ownsViewableWindow(pid);
  if (!*x11Speaks) return false;
  const AttrValue minimised = inner_->attribute(window, Attr::Minimized);
  const bool* flag = std::get_if<bool>(&minimised);
  return flag == nullptr || !*flag;
}
