/*
 * Finds the rectangles covered by viewable override-redirect windows, asking the X server first
 * for the root's children and then for each child's attributes. An absent result means the answer
 * is unknown, while an empty vector means no such window is showing.
 */
#include "platform/x11/override_redirect.h"

#include <cstdlib>

#include "platform/x11/display_connection.h"

namespace X11OverrideRedirect {

std::optional<std::vector<WindowRect>> shown(Display* display) {
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return std::nullopt;
  }
  // Without children the pointer stays null and count is 0, which gives an empty list.
  std::vector<Window> list(children, children + count);
  if (children) XFree(children);
  if (list.size() > maxChildren) return std::nullopt;

  std::vector<WindowRect> out;
  for (Window window : list) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, window, &a)) continue;  // gone since
    if (!a.override_redirect || a.map_state != IsViewable || a.c_class == InputOnly) continue;
    const double border = a.border_width;
    // The position is the border's outer corner, but width excludes the border: 100 wide with
    // border 2 gives 104.
    out.push_back(WindowRect{static_cast<double>(a.x), static_cast<double>(a.y),
                             a.width + 2 * border, a.height + 2 * border});
  }
  return out;
}

std::optional<std::vector<WindowRect>> shownOnDisplay() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return std::vector<WindowRect>{};
  X11DisplayConnection connection;
  if (!connection.display()) return std::nullopt;
  return shown(connection.display());
}

}  // namespace X11OverrideRedirect
