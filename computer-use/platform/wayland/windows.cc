/*
 * Keeps one listing of the compositor's windows per request and answers from it which processes
 * are native Wayland clients and which window an accessible one corresponds to. A new request must
 * be announced to drop the listing and the remembered answers; the next question then asks the
 * source again. Matching narrows the listing to the process's own native windows and then looks
 * for a single fit by title or size.
 */
#include "platform/wayland/windows.h"

#include <cmath>

WaylandWindows::WaylandWindows(std::unique_ptr<CompositorSource> source,
                               std::function<bool(std::int32_t)> ownsX11Window, X11Owners x11Owners)
    : source_(std::move(source)),
      ownsX11Window_(std::move(ownsX11Window)),
      x11Owners_(std::move(x11Owners)) {}

void WaylandWindows::newRequest(std::chrono::steady_clock::time_point deadline) {
  if (source_) source_->setDeadline(deadline);
  asked_ = false;
  windows_.reset();
  native_.clear();
}

const std::optional<std::vector<CompositorWindow>>& WaylandWindows::windows() {
  if (!asked_ && source_) {
    // Set before asking, so a source that fails is not asked again within this request.
    asked_ = true;
    windows_ = source_->windows();
    if (windows_ && x11Owners_) x11Owners_(*windows_);
  }
  return windows_;
}

// Leaves the kept listing and the remembered answers alone, so other questions in the same request
// still rest on one state.
std::optional<std::vector<CompositorWindow>> WaylandWindows::fresh() {
  if (!source_) return std::nullopt;
  auto now = source_->windows();
  if (now && x11Owners_) x11Owners_(*now);
  return now;
}

bool WaylandWindows::native(std::int32_t pid) {
  if (pid <= 0) return false;
  for (const auto& [known, answer] : native_) {
    if (known == pid) return answer;
  }
  bool answer = false;
  if (source_) {
    // A failed listing answers false for the pid, and that is remembered until the next request.
    if (const auto& all = windows()) {
      for (const CompositorWindow& window : *all) {
        // One native window is enough, even if the process also has Xwayland windows.
        if (window.pid == pid && !window.xwayland) answer = true;
      }
    }
  } else {
    // Without a source the test is by exclusion: a process not known to own an X11 window counts
    // as native, as does every process when no such check was given.
    answer = !(ownsX11Window_ && ownsX11Window_(pid));
  }
  native_.emplace_back(pid, answer);
  return answer;
}

std::optional<CompositorWindow> WaylandWindows::choose(const std::vector<CompositorWindow>& windows,
                                                       const std::string& title, std::int32_t width,
                                                       std::int32_t height) {
  auto only = [&windows](auto&& fits) -> std::optional<CompositorWindow> {
    const CompositorWindow* found = nullptr;
    for (const CompositorWindow& window : windows) {
      if (!fits(window)) continue;
      if (found != nullptr) return std::nullopt;  // several: no choice
      found = &window;
    }
    if (found == nullptr) return std::nullopt;
    return *found;
  };
  if (!title.empty()) {
    // Two windows with the same title give no choice here, and the size then decides among all
    // windows: of two named "Untitled", at 800x600 and 640x480, a reported 640x480 picks the
    // second.
    if (auto byTitle = only([&title](const CompositorWindow& w) { return w.title == title; })) {
      return byTitle;
    }
  }
  if (auto bySize = only([width, height](const CompositorWindow& w) {
        // The content's size may be fractional, so it is rounded first: 799.6 fits 800.
        return std::lround(w.content.width) == width && std::lround(w.content.height) == height;
      })) {
    return bySize;
  }
  // A window without an accessible name (Qt leaves some so) is the process's
  // only window, if it has one.
  if (title.empty() && windows.size() == 1) return windows.front();
  return std::nullopt;
}

std::optional<CompositorWindow> WaylandWindows::match(std::int32_t pid, const std::string& title,
                                                      std::int32_t width, std::int32_t height) {
  // Refers to the kept listing, which newRequest() empties; the candidates below are copies.
  const auto& all = windows();
  if (!all || pid <= 0) return std::nullopt;
  std::vector<CompositorWindow> own;
  for (const CompositorWindow& window : *all) {
    if (window.pid == pid && !window.xwayland) own.push_back(window);
  }
  return choose(own, title, width, height);
}
