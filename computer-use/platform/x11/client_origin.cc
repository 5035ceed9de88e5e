/*
 * Finds where one window of a process lies on an X11 screen. find lists the candidate windows,
 * drops those the server attributes to another process, reads position, margins and title of the
 * rest through describe, and lets choose settle on one or on none. The reads are separate
 * requests, so a window that vanishes in between is left out and the search goes on. clientArea,
 * windowInset and choose work on plain values and need no display.
 */
#include "platform/x11/client_origin.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <limits>

#include "common/utf8.h"
#include "platform/x11/display_connection.h"
#include "platform/x11/window_owner.h"

namespace X11ClientOrigin {
namespace {

// Bounds on what a window manager or app can make us read.
constexpr long maxWindows = 1024;
constexpr long maxTitleLongs = 1024;  // 4 KiB of title

// A property as raw items of the given format, at most `limit` 32-bit units.
template <typename Item>
std::vector<Item> property(Display* display, Window window, const char* name, Atom type, long limit,
                           int format) {
  Atom atom = XInternAtom(display, name, False);
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<Item> out;
  // Xlib hands back format 32 items as C longs, even where a long has 64 bits, so Item must be
  // long or unsigned long for 32 and char for 8. A property of another type or format gives an
  // empty vector, just like an absent one.
  if (XGetWindowProperty(display, window, atom, 0, limit, False, type, &actualType, &actualFormat,
                         &count, &after, &data) == Success &&
      data != nullptr && actualType == type && actualFormat == format) {
    const Item* items = reinterpret_cast<const Item*>(data);
    out.assign(items, items + count);
  }
  if (data != nullptr) XFree(data);
  return out;
}

std::vector<Window> clientWindows(Display* display, Window root) {
  auto listed =
      property<unsigned long>(display, root, "_NET_CLIENT_LIST", XA_WINDOW, maxWindows, 32);
  if (!listed.empty()) return {listed.begin(), listed.end()};
  // Without a window manager: the root's children that are shown.
  Window rootReturn = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> out;
  if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) != 0 &&
      children != nullptr) {
    // The cap counts windows kept, not children looked at, so hidden children do not use it up.
    for (unsigned int i = 0; i < count && out.size() < static_cast<std::size_t>(maxWindows); ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, children[i], &attributes) == 0) continue;
      // Input-only windows draw nothing, and override-redirect ones are popups such as menus and
      // tooltips that bypass the window manager.
      if (attributes.c_class == InputOutput && attributes.map_state == IsViewable &&
          !attributes.override_redirect) {
        out.push_back(children[i]);
      }
    }
  }
  if (children != nullptr) XFree(children);
  return out;
}

std::string title(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  auto name = property<char>(display, window, "_NET_WM_NAME", utf8, maxTitleLongs, 8);
  if (name.empty()) name = property<char>(display, window, "WM_NAME", XA_STRING, maxTitleLongs, 8);
  // The read can stop at 4096 bytes in the middle of a multi-byte character, so the bytes are
  // repaired before they serve as text.
  return Utf8::repair(std::string_view(name.data(), name.size()));
}

std::optional<X11ClientWindow> describe(Display* display, Window root, Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child = None;
  // The attributes give a position relative to the parent, which is the window manager's frame
  // once it has reparented the window. Translating the window's own (0, 0) gives root coordinates
  // whatever the nesting.
  if (XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) == 0) {
    return std::nullopt;
  }
  auto margins = property<long>(display, window, "_GTK_FRAME_EXTENTS", XA_CARDINAL, 4, 32);
  X11ClientWindow client = clientArea(x, y, attributes.width, attributes.height, margins);
  client.title = title(display, window);
  return client;
}

}  // namespace

X11ClientWindow clientArea(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                           const std::vector<long>& frameExtents) {
  X11ClientWindow client{x, y, width, height, {}};
  if (frameExtents.size() != 4) return client;
  // CARDINALs arrive as longs; anything outside the window is nonsense.
  long left = frameExtents[0];
  long right = frameExtents[1];
  long top = frameExtents[2];
  long bottom = frameExtents[3];
  if (left < 0 || right < 0 || top < 0 || bottom < 0) return client;
  // Comes before the casts below: margins that pass are smaller than a 32-bit size and so fit. A
  // 1000x700 window at (100, 50) with margins 26, 26, 23, 29 becomes 948x648 at (126, 73).
  if (left + right >= width || top + bottom >= height) return client;
  client.x = x + static_cast<std::int32_t>(left);
  client.y = y + static_cast<std::int32_t>(top);
  client.width = width - static_cast<std::int32_t>(left + right);
  client.height = height - static_cast<std::int32_t>(top + bottom);
  return client;
}

std::pair<std::int32_t, std::int32_t> windowInset(const X11ClientWindow& client, double width,
                                                  double height) {
  // GTK's solid border is a few pixels; anything wider is another window size.
  constexpr double maxBorder = 16;
  const double dx = client.width - width;
  const double dy = client.height - height;
  // Written as a negated test so that a NaN size also ends at {0, 0}. A client area of 812x612
  // around a window of 800x600 differs by 12 on both axes and gives {6, 6}.
  if (!(dx > 0 && dy > 0 && dx <= 2 * maxBorder && dy <= 2 * maxBorder)) return {0, 0};
  return {static_cast<std::int32_t>(dx / 2), static_cast<std::int32_t>(dy / 2)};
}

std::optional<X11ClientWindow> choose(const std::vector<X11ClientWindow>& windows,
                                      const std::string& title, std::int32_t width,
                                      std::int32_t height) {
  // The outer optional says whether the rule decided, the inner one what it decided. Several
  // matches give a filled outer with an empty inner, which ends the search instead of passing on
  // to a weaker rule.
  auto only = [&](auto&& match) -> std::optional<std::optional<X11ClientWindow>> {
    std::optional<X11ClientWindow> found;
    int matches = 0;
    for (const X11ClientWindow& window : windows) {
      if (!match(window)) continue;
      ++matches;
      found = window;
    }
    if (matches == 0) return std::nullopt;  // undecided: the next rule decides
    if (matches > 1) return std::optional<X11ClientWindow>();
    return found;
  };
  auto sized = [&](const X11ClientWindow& w) { return w.width == width && w.height == height; };
  auto titled = [&](const X11ClientWindow& w) { return !title.empty() && w.title == title; };
  if (auto both = only([&](const X11ClientWindow& w) { return sized(w) && titled(w); })) {
    return *both;
  }
  // With two windows of 800x600 and a third of 500x400 titled "Doc", asking for "Doc" at 800x600
  // ends here with nothing: the size is ambiguous, and the title alone is not tried.
  if (auto bySize = only(sized)) return *bySize;
  if (auto byTitle = only(titled)) return *byTitle;
  if (windows.size() == 1) return windows.front();
  return std::nullopt;
}

std::optional<X11ClientWindow> find(std::int32_t pid, const std::string& title, std::int32_t width,
                                    std::int32_t height) {
  if (pid <= 0) return std::nullopt;
  // Declared before owners, which is built on its display, so that it is destroyed after it.
  X11DisplayConnection connection;
  Display* display = connection.display();
  if (display == nullptr) return std::nullopt;
  // Only the server's word on owners places a window; a claimed pid does not.
  X11WindowOwners owners(display);
  if (!owners.fromServer()) return std::nullopt;
  Window root = DefaultRootWindow(display);
  std::vector<X11ClientWindow> owned;
  for (Window window : clientWindows(display, root)) {
    if (owners.pidOf(window) != pid) continue;
    if (auto client = describe(display, root, window)) owned.push_back(std::move(*client));
  }
  return choose(owned, title, width, height);
}

}  // namespace X11ClientOrigin
