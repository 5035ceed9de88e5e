#pragma once
// What a Wayland compositor tells about its windows, and the seam through
// which one is asked. sway's IPC is the one source today; GNOME's and KDE's
// own interfaces fit behind the same class later.
//
// Everything a source returns came from another process: texts may be
// anything, and geometry is only as true as the compositor is.

#include <cstdint>
#include <optional>
#include <string>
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
  WindowRect content;    // the client's content (no decorations), screen coordinates
  // Where the source says (KWin): its own name for the window, the surface
  // the client draws (shadows included; toolkits count their extents from
  // its origin), and whether it is minimised.
  std::string handle;
  std::optional<WindowRect> buffer;
  bool minimized = false;
};

class CompositorSource {
 public:
  virtual ~CompositorSource() = default;

  // The compositor's top-level windows in its tree order; nothing when it
  // cannot be asked now. Bounded in time and size.
  virtual std::optional<std::vector<CompositorWindow>> windows() = 0;
};
