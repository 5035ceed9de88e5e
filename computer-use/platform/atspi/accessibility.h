#pragma once
// The accessibility port on a Linux desktop: AT-SPI2, spoken over D-Bus.
//
// Every call is bounded (2 s by default) and made on the calling thread; the
// adapter starts no thread and no bus. The connection to the accessibility
// bus is opened on first use and kept (reopened when it drops); answers are
// never kept: each request's elements read afresh, and a walk scope's bulk
// fetch ends with the scope.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/accessibility.h"
#include "platform/atspi/walk_stats.h"
#include "platform/x11/client_origin.h"

class AtspiElement;
class AtspiPeerPool;
class AtspiSession;
class DbusLink;
struct AtspiRef;

// An app that the accessibility bus lists, with what running-app facts need.
struct AccessibleApp {
  std::int32_t pid = 0;
  std::optional<std::string> name;  // the application object's name
  bool windowed = false;            // has a shown window
  bool active = false;              // one of its windows is ACTIVE
};

// Where an app's window is on screen, for extents given relative to the
// window. pid, the window's accessible title and its reported size pick the
// window; nothing when it cannot be placed.
using WindowPlacer = std::function<std::optional<X11ClientWindow>(
    std::int32_t pid, const std::string& title, std::int32_t width, std::int32_t height)>;

class AtspiAccessibility final : public Accessibility {
 public:
  struct Options {
    int timeoutMs = 2000;  // every call, per request
    int window = 8;        // requests in flight at once
    bool bulk = true;      // whether beginWalk fetches in bulk
    // Places windows whose extents are window-relative; the X11 lookup when
    // empty.
    WindowPlacer placer;
    // Whether every extent the process gives is window-relative whatever its
    // toolkit (a native Wayland client); none when empty.
    std::function<bool(std::int32_t pid)> windowRelative;
  };

  AtspiAccessibility();
  explicit AtspiAccessibility(Options options);
  ~AtspiAccessibility() override;

  void setDeadline(std::chrono::steady_clock::time_point deadline) override;
  bool trusted() override;
  void promptTrust() override;
  ElementRef application(std::int32_t pid) override;
  AttrValue attribute(const ElementRef& element, Attr attr) override;
  std::optional<std::vector<std::string>> actionNames(const ElementRef& element) override;
  std::unique_ptr<WalkScope> beginWalk(const ElementRef& window, std::int64_t maxNodes,
                                       int maxDepth) override;

  // The apps on the accessibility bus with their processes, in the
  // registry's order. Bounded like every other call.
  std::vector<AccessibleApp> applications();

  // Measurements: requests sent on the accessibility bus so far, and what the
  // last bulk walk cost.
  [[nodiscard]] std::uint64_t busMessages() const;
  [[nodiscard]] const AtspiWalkStats& lastWalk() const { return lastWalk_; }

 private:
  // The accessibility bus, opened when needed; null when there is none.
  std::shared_ptr<DbusLink> bus();
  // The per-call timeout, cut to the time left before the deadline.
  [[nodiscard]] int timeoutMs() const;
  // Whether the process's extents are all window-relative.
  [[nodiscard]] bool relative(std::int32_t pid) const;
  // Which state the children of the element's window must have to count.
  int childState(const AtspiElement& e);
  // The element's window on the X11 screen, looked up once per request.
  std::optional<X11ClientWindow> screenOf(const AtspiElement& e);
  // The process of each app (0: the bus did not say), asking the bus only for
  // names it has not told before.
  std::vector<std::uint32_t> owners(AtspiSession& session, const std::vector<AtspiRef>& apps);

  Options options_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  std::shared_ptr<DbusLink> bus_;
  std::uint64_t closedMessages_ = 0;      // sent on links since replaced
  std::shared_ptr<AtspiPeerPool> peers_;  // apps' own connections kept between walks
  // The process behind each app's unique bus name, which the bus never gives
  // to another connection; only the names the registry lists now are kept.
  std::unordered_map<std::string, std::uint32_t> owners_;
  AtspiWalkStats lastWalk_;
};

std::unique_ptr<Accessibility> makeLinuxAccessibility();
