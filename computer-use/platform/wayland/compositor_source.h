#pragma once
// What a Wayland compositor tells about its windows, and the seam through
// which one is asked: sway's IPC, our GNOME Shell extension, and others
// behind the same class.
//
// Everything a source returns came from another process: texts may be
// anything, and geometry is only as true as the compositor is.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/screen_capture.h"

struct CompositorWindow {
  std::uint64_t id = 0;              // the compositor's handle, stable while the window lives
  std::string output;                // the output it is on, empty when unknown
  std::int32_t pid = 0;              // the client's process as the compositor saw it; 0 unknown
  std::optional<std::string> appId;  // xdg_toplevel app_id (the freedesktop id)
  std::optional<std::string> title;
  bool xwayland = false;                   // an X11 client through Xwayland
  std::uint32_t x11Window = 0;             // its X11 window id (0 for native clients)
  std::optional<std::string> x11Class;     // WM_CLASS class of an Xwayland window
  std::optional<std::string> x11Instance;  // WM_CLASS instance of an Xwayland window
  bool focused = false;
  bool visible = false;  // on a shown workspace and not in a scratchpad
  // The compositor says it is desktop chrome (a dock, a menu, a splash, a
  // notification): never an app's window.
  bool chrome = false;
  WindowRect content;  // the client's content (no decorations), screen coordinates
  // All it draws over what lies beneath: the content with the title bar and
  // borders the compositor draws. No area when unknown.
  WindowRect frame;
  // The part of its output that no panel reserves (its workspace's area);
  // absent when unknown.
  std::optional<WindowRect> usable;
  // The client's whole surface (client-side shadows included), where the
  // compositor tells it: toolkits that count from it place elements by it.
  std::optional<WindowRect> buffer;
  std::optional<bool> minimized;  // where the compositor has minimising
  // The source's own name for the window (KWin's), where it has one.
  std::string handle;
};

// A window as a source listed it, with the compositor's stacking number
// (lower is further down).
struct ListedWindow {
  std::int64_t stacking = 0;
  CompositorWindow window;
};

// The windows bottom first, as a source's tree order is; equal numbers keep
// the order they were listed in.
inline std::vector<CompositorWindow> inStackingOrder(std::vector<ListedWindow> listed) {
  std::stable_sort(listed.begin(), listed.end(), [](const ListedWindow& a, const ListedWindow& b) {
    return a.stacking < b.stacking;
  });
  std::vector<CompositorWindow> windows;
  windows.reserve(listed.size());
  for (ListedWindow& entry : listed) windows.push_back(std::move(entry.window));
  return windows;
}

class CompositorSource {
 public:
  virtual ~CompositorSource() = default;

  // The compositor's top-level windows in its tree order; nothing when it
  // cannot be asked now. Bounded in time and size.
  virtual std::optional<std::vector<CompositorWindow>> windows() = 0;

  // The request being served must be answered by then: no wait of the
  // source's may go past it. Sources whose own bound is short ignore it.
  virtual void setDeadline(std::chrono::steady_clock::time_point /*deadline*/) {}
};
