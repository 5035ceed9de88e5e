#pragma once
// The accessibility adapter of a Wayland session. The windows of native
// Wayland clients take their frames from the compositor (its window's
// content, in screen coordinates) where it has a source; without one they
// are at 0,0 and every frame of theirs is relative to the window, which
// framesOnScreen says. X11 clients (through Xwayland) pass through to the X11
// rules unchanged. Each request (setDeadline) asks the compositor afresh.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "platform/accessibility.h"
#include "platform/wayland/windows.h"

class WaylandFramedAccessibility final : public Accessibility {
 public:
  WaylandFramedAccessibility(std::unique_ptr<Accessibility> inner,
                             std::shared_ptr<WaylandWindows> windows);

  void setDeadline(std::chrono::steady_clock::time_point deadline) override;
  bool trusted() override { return inner_->trusted(); }
  void promptTrust() override { inner_->promptTrust(); }
  ElementRef application(std::int32_t pid) override;
  AttrValue attribute(const ElementRef& element, Attr attr) override;
  std::optional<std::vector<std::string>> actionNames(const ElementRef& element) override {
    return inner_->actionNames(element);
  }
  std::unique_ptr<WalkScope> beginWalk(const ElementRef& window, std::int64_t maxNodes,
                                       int maxDepth) override {
    return inner_->beginWalk(window, maxNodes, maxDepth);
  }
  bool framesOnScreen(const ElementRef& window) override;

 private:
  struct Known {
    std::weak_ptr<const Element> element;  // tells a reused address apart
    std::int32_t pid = 0;
    bool window = false;  // else the application
    bool looked = false;  // the compositor's window was looked up
    std::optional<WindowRect> frame;
    std::optional<bool> focused;    // the compositor's focus, when matched
    std::optional<bool> minimized;  // the compositor's, where it minimises
  };
  Known* known(const ElementRef& element);
  void remember(const ElementRef& element, std::int32_t pid, bool window);
  std::optional<WindowRect> frameOf(const ElementRef& window, Known& entry);

  std::unique_ptr<Accessibility> inner_;
  std::shared_ptr<WaylandWindows> windows_;
  std::map<const Element*, Known> known_;
};
