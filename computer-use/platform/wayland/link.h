#pragma once
// One connection to the Wayland compositor whose every wait ends at a
// deadline: libwayland's own round trips wait forever, which a compositor
// that stops answering would turn into a hung request.

#include <chrono>
#include <functional>
#include <memory>

struct wl_display;

using WaylandDeadline = std::chrono::steady_clock::time_point;

class WaylandLink {
 public:
  // Connects to the socket the environment names. Throws PlatformError, or
  // WaylandTimeout when the compositor does not accept by the deadline.
  [[nodiscard]] static std::unique_ptr<WaylandLink> open(WaylandDeadline deadline);
  ~WaylandLink();
  WaylandLink(const WaylandLink&) = delete;
  WaylandLink& operator=(const WaylandLink&) = delete;

  [[nodiscard]] wl_display* display() const { return display_; }

  // Sends what is queued and handles events until done() holds. Throws
  // WaylandTimeout at the deadline and PlatformError when the connection
  // fails or the compositor reports a protocol error.
  void dispatchUntil(const std::function<bool()>& done, WaylandDeadline deadline);
  // Until the compositor has handled every request sent so far.
  void roundtrip(WaylandDeadline deadline);

 private:
  explicit WaylandLink(wl_display* display) : display_(display) {}
  void flush(WaylandDeadline deadline);
  void checkError() const;

  wl_display* display_ = nullptr;
};
