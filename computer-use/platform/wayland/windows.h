#pragma once
// What the adapters of a Wayland session know of its windows during one
// request: the compositor's list, asked once per request (a request that
// reads 1,500 element frames asks the compositor once), and which processes
// are native Wayland clients rather than X11 clients through Xwayland.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/wayland/compositor_source.h"

class WaylandWindows {
 public:
  // Sets the owners of Xwayland windows from the X server: the compositor
  // takes them from a property any client can write.
  using X11Owners = std::function<void(std::vector<CompositorWindow>&)>;

  // source: null when the compositor offers none. ownsX11Window tells
  // whether a process has an X11 client window (asked only without a source).
  WaylandWindows(std::unique_ptr<CompositorSource> source,
                 std::function<bool(std::int32_t)> ownsX11Window, X11Owners x11Owners = nullptr);

  // Forgets what the last request learnt; the source waits no longer than
  // the new request's deadline.
  void newRequest(std::chrono::steady_clock::time_point deadline);

  [[nodiscard]] bool hasSource() const { return source_ != nullptr; }
  // The compositor's windows, asked on first need in each request; nothing
  // without a source or when it did not answer.
  const std::optional<std::vector<CompositorWindow>>& windows();

  // The compositor's windows read now, past this request's copy (a capture
  // must see where windows are at that moment); nothing as windows() says.
  [[nodiscard]] std::optional<std::vector<CompositorWindow>> fresh();

  // Whether the process is a native Wayland client: it has a compositor
  // window that is not Xwayland's, or (without a source) no X11 window.
  bool native(std::int32_t pid);

  // The native window of pid that an accessible window of this title and size
  // (the content's size) is: the one with that title, else the one of that
  // size, else for an empty title the process's only window; nothing when
  // none or several match.
  std::optional<CompositorWindow> match(std::int32_t pid, const std::string& title,
                                        std::int32_t width, std::int32_t height);

  // The choice itself, over the process's native windows (exposed for tests).
  [[nodiscard]] static std::optional<CompositorWindow> choose(
      const std::vector<CompositorWindow>& windows, const std::string& title, std::int32_t width,
      std::int32_t height);

 private:
  std::unique_ptr<CompositorSource> source_;
  std::function<bool(std::int32_t)> ownsX11Window_;
  X11Owners x11Owners_;
  bool asked_ = false;
  std::optional<std::vector<CompositorWindow>> windows_;
  std::vector<std::pair<std::int32_t, bool>> native_;
};
