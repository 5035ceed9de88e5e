#pragma once
// Where an app's top-level window is on an X11 screen, for the accessibility
// adapter: the client area in root coordinates (without window-manager
// decorations and without the toolkit's shadows) and the X11 title.
//
// Everything read here comes from the app or the window manager and is
// checked: the owning process comes from the X server (X-Resource), never
// from a property; sizes, margins and texts are bounded.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct X11ClientWindow {
  std::int32_t x = 0;  // client area, root coordinates
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string title;  // _NET_WM_NAME, else WM_NAME; "" when neither
};

namespace X11ClientOrigin {

// The top-level window of process pid that matches an accessible window of
// this title and size: title and size both, else size alone, else title
// alone, else the process's only window. Nothing when none or several match
// at the deciding step, or without an X display. Opens and closes its own
// display connection on the calling thread.
[[nodiscard]] std::optional<X11ClientWindow> find(std::int32_t pid, const std::string& title,
                                                  std::int32_t width, std::int32_t height);

// The choice itself, over the process's windows (exposed for tests).
[[nodiscard]] std::optional<X11ClientWindow> choose(const std::vector<X11ClientWindow>& windows,
                                                    const std::string& title, std::int32_t width,
                                                    std::int32_t height);

// The client area of a window of this size at this root position, given
// _GTK_FRAME_EXTENTS (left, right, top, bottom) as the window says: margins
// that are negative or leave no area are ignored.
[[nodiscard]] X11ClientWindow clientArea(std::int32_t x, std::int32_t y, std::int32_t width,
                                         std::int32_t height,
                                         const std::vector<long>& frameExtents);

// Where a window that reports window-relative extents (GTK 4) has its own
// origin inside its X11 client area: where nothing composites, GTK 4 draws a
// border of its own around a window that draws its own title bar and sets no
// _GTK_FRAME_EXTENTS for it, so that the window is smaller than the client
// area by the border on each side. The border is even; an accessible window
// that is not smaller on both axes, or by more than a border could be, sits
// at the client area's origin.
[[nodiscard]] std::pair<std::int32_t, std::int32_t> windowInset(const X11ClientWindow& client,
                                                                double width, double height);

}  // namespace X11ClientOrigin
