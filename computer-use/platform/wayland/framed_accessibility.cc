/*
 * Answers accessibility queries for native Wayland windows with the compositor's geometry, focus
 * and minimised state, and hands the rest to the wrapped adapter. An element is recognised only
 * after it passed through here: application() records the app, and reading that app's Windows
 * attribute records its windows under the same pid. The compositor's match is looked up on first
 * need and kept in the window's record.
 */
#include "platform/wayland/framed_accessibility.h"

#include <cmath>

WaylandFramedAccessibility::WaylandFramedAccessibility(std::unique_ptr<Accessibility> inner,
                                                       std::shared_ptr<WaylandWindows> windows)
    : inner_(std::move(inner)), windows_(std::move(windows)) {}

void WaylandFramedAccessibility::setDeadline(std::chrono::steady_clock::time_point deadline) {
  windows_->newRequest(deadline);
  inner_->setDeadline(deadline);
}

WaylandFramedAccessibility::Known* WaylandFramedAccessibility::known(const ElementRef& element) {
  const auto it = known_.find(element.get());
  if (it == known_.end()) return nullptr;
  if (it->second.element.lock() != element) {
    known_.erase(it);  // another element at a freed one's address
    return nullptr;
  }
  return &it->second;
}

void WaylandFramedAccessibility::remember(const ElementRef& element, std::int32_t pid,
                                          bool window) {
  if (!element) return;
  // Sweeping on each add keeps records of freed elements from piling up.
  std::erase_if(known_, [](const auto& entry) { return entry.second.element.expired(); });
  // Replacing the record clears looked, so a window that is listed again is matched again on its
  // next read.
  known_[element.get()] =
      Known{element, pid, window, false, std::nullopt, std::nullopt, std::nullopt};
}

ElementRef WaylandFramedAccessibility::application(std::int32_t pid) {
  ElementRef app = inner_->application(pid);
  remember(app, pid, false);
  return app;
}

std::optional<WindowRect> WaylandFramedAccessibility::frameOf(const ElementRef& window,
                                                              Known& entry) {
  if (entry.looked) return entry.frame;
  // Set before the lookup, so that a failure is remembered too and later reads do not repeat the
  // queries.
  entry.looked = true;
  const AttrValue title = inner_->attribute(window, Attr::Title);
  const AttrValue size = inner_->attribute(window, Attr::Size);
  const auto* s = std::get_if<GeometryValue>(&size);
  // The limits also keep the rounding below within 32 bits; infinities and NaN have no whole
  // number to round to.
  if (s == nullptr || s->kind != GeometryValue::Kind::Size || !std::isfinite(s->first) ||
      !std::isfinite(s->second) || std::fabs(s->first) > 1e6 || std::fabs(s->second) > 1e6) {
    return std::nullopt;
  }
  if (!windows_->hasSource()) {
    // Nothing places the window: it is the origin of its own frames.
    entry.frame = WindowRect{0, 0, s->first, s->second};
    return entry.frame;
  }
  const auto* text = std::get_if<std::string>(&title);
  // The match goes by pid, title and whole-number size, so 800.4 x 599.6 is sought as 800 x 600. A
  // title that is not text counts as empty.
  const auto match = windows_->match(entry.pid, text != nullptr ? *text : std::string(),
                                     static_cast<std::int32_t>(std::lround(s->first)),
                                     static_cast<std::int32_t>(std::lround(s->second)));
  // Without a match the frame, focus and minimised state all stay empty, and attribute() decides
  // for each what that means.
  if (match) {
    entry.frame = match->content;
    entry.focused = match->focused;
    entry.minimized = match->minimized;
  }
  return entry.frame;
}

AttrValue WaylandFramedAccessibility::attribute(const ElementRef& element, Attr attr) {
  Known* entry = known(element);
  if (entry && entry->window && (attr == Attr::Position || attr == Attr::Size) &&
      windows_->native(entry->pid)) {
    if (const auto frame = frameOf(element, *entry)) {
      if (attr == Attr::Position)
        return GeometryValue{GeometryValue::Kind::Point, frame->x, frame->y};
      return GeometryValue{GeometryValue::Kind::Size, frame->width, frame->height};
    }
    // A native window that the compositor does not show has no place.
    return {};
  }
  if (entry && entry->window && attr == Attr::Main && windows_->native(entry->pid) &&
      windows_->hasSource()) {
    // The compositor's focus is the one that counts; the toolkit's flag
    // stands where the window cannot be matched.
    (void)frameOf(element, *entry);
    if (entry->focused) return *entry->focused;
  }
  // As with focus, the toolkit's own value is the fallback, here also when the compositor has no
  // minimising.
  if (entry && entry->window && attr == Attr::Minimized && windows_->native(entry->pid) &&
      windows_->hasSource()) {
    (void)frameOf(element, *entry);
    if (entry->minimized) return *entry->minimized;
  }
  AttrValue value = inner_->attribute(element, attr);
  if (entry && !entry->window && attr == Attr::Windows) {
    const std::int32_t pid = entry->pid;  // entry may move as windows are added
    if (const auto* list = std::get_if<std::vector<ElementRef>>(&value)) {
      for (const ElementRef& window : *list) remember(window, pid, true);
    }
  }
  return value;
}

bool WaylandFramedAccessibility::framesOnScreen(const ElementRef& window) {
  Known* entry = known(window);
  // An element that was never recorded as a window has no pid to judge it by, so the wrapped
  // adapter decides.
  if (!entry || !entry->window) return inner_->framesOnScreen(window);
  if (windows_->native(entry->pid) && !windows_->hasSource()) return false;
  return inner_->framesOnScreen(window);
}
