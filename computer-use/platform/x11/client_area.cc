/*
 * Turns a window's X geometry and margin properties into three root-coordinate rectangles, and
 * matches a frame reported by a toolkit against them. read() gathers the rectangles from the
 * server, while the matching functions work on plain values and make no X calls. Property values
 * pass through insets() or frameExtents() before any arithmetic, so what a client wrote there
 * cannot make a size wrap or turn negative. Matching by clientAreaFor() is scaledAreaFor() with
 * the scale dropped.
 */
#include "platform/x11/client_area.h"

#include <X11/Xatom.h>

#include <cmath>

#include "platform/platform_error.h"
#include "platform/x11/property.h"
#include "platform/x11/windows.h"

namespace {

// Compared with a strict "less than": x values 100 and 102.5 agree, 100 and 103 do not.
constexpr double kTolerance = 3.0;

bool close(const WindowRect& a, const WindowRect& b) {
  return std::fabs(a.x - b.x) < kTolerance && std::fabs(a.y - b.y) < kTolerance &&
         std::fabs(a.width - b.width) < kTolerance && std::fabs(a.height - b.height) < kTolerance;
}

// Extents of a frame around a window, in _NET_FRAME_EXTENTS order; zero when
// absent or absurd.
FrameInsets frameExtents(const std::vector<unsigned long>& items) {
  // 4096 itself still passes. One larger value discards all four sides, and the outer rectangle
  // then equals the whole window.
  constexpr unsigned long kLargest = 4096;
  if (items.size() < 4) return {};
  for (std::size_t i = 0; i < 4; ++i) {
    if (items[i] > kLargest) return {};
  }
  return {items[0], items[1], items[2], items[3]};
}

}  // namespace

namespace X11ClientArea {

FrameInsets insets(const std::vector<unsigned long>& items, std::uint32_t width,
                   std::uint32_t height) {
  if (items.size() < 4) return {};
  // Each side below the size, so the sums cannot overflow.
  for (std::size_t i = 0; i < 4; ++i) {
    // Items 0 and 1 are left and right, held against the width; items 2 and 3 are top and bottom,
    // held against the height.
    if (items[i] >= (i < 2 ? width : height)) return {};
  }
  // Equality is refused too, as it would leave an empty client area: at width 100, left 60 and
  // right 40 give no insets, while 60 and 39 leave one column.
  if (items[0] + items[1] >= width || items[2] + items[3] >= height) return {};
  return {items[0], items[1], items[2], items[3]};
}

WindowRect inside(const WindowRect& whole, const FrameInsets& in) {
  return {whole.x + static_cast<double>(in.left), whole.y + static_cast<double>(in.top),
          whole.width - static_cast<double>(in.left + in.right),
          whole.height - static_cast<double>(in.top + in.bottom)};
}

// Compares at scale 1 only, so a frame that scaledAreaFor() matches at 2 or 3 is not recognised
// here.
bool means(const ClientGeometry& window, const WindowRect& reported) {
  return close(window.client, reported) || close(window.whole, reported) ||
         close(window.outer, reported);
}

std::optional<WindowRect> clientAreaFor(const std::vector<ClientGeometry>& windows,
                                        const WindowRect& reported) {
  const auto found = scaledAreaFor(windows, reported);
  if (!found) return std::nullopt;
  return found->client;
}

std::optional<ScaledArea> scaledAreaFor(const std::vector<ClientGeometry>& windows,
                                        const WindowRect& reported) {
  // GTK at a window scale of 2 or 3 (as GNOME sets it for X11 apps on dense
  // screens) reports its frames in its own pixels, that many X pixels each.
  for (const double scale : {1.0, 2.0, 3.0}) {
    // At scale 2 a report of 100,50 with size 400 x 300 becomes 200,100 with 800 x 600. The
    // tolerance applies after this multiplication, so it stays in X pixels.
    const WindowRect scaled{reported.x * scale, reported.y * scale, reported.width * scale,
                            reported.height * scale};
    // The windows are the inner loop, so one that agrees at scale 1 wins over an earlier one that
    // agrees only at 2. Within a scale the order of the list decides.
    for (const auto& window : windows) {
      for (const WindowRect& rect : {window.client, window.whole, window.outer}) {
        if (close(rect, scaled)) return ScaledArea{window.client, scale, rect};
      }
    }
  }
  return std::nullopt;
}

FrameInsets readInsets(X11CaptureConnection& c, Window window, std::uint32_t width,
                       std::uint32_t height) {
  const X11Capture::Property extents(c.display(), window, c.atom("_GTK_FRAME_EXTENTS"),
                                     XA_CARDINAL);
  return insets(extents.items(), width, height);
}

std::optional<ClientGeometry> read(X11CaptureConnection& c, Window window) {
  Display* d = c.display();
  XWindowAttributes own{};
  int x = 0, y = 0;
  Window child = None;
  // The attributes give a position relative to the parent, so only the size is taken from them;
  // translating the window's own 0,0 gives the position on the root.
  if (!XGetWindowAttributes(d, window, &own) ||
      !XTranslateCoordinates(d, window, c.root(), 0, 0, &x, &y, &child)) {
    (void)c.failed();
    return std::nullopt;
  }
  ClientGeometry g;
  g.whole = {static_cast<double>(x), static_cast<double>(y), static_cast<double>(own.width),
             static_cast<double>(own.height)};
  g.client = inside(g.whole, readInsets(c, window, static_cast<std::uint32_t>(own.width),
                                        static_cast<std::uint32_t>(own.height)));
  g.outer = g.whole;

  // A reparenting window manager's frame is the root's child holding the
  // client; a non-reparenting one says how far its decorations reach.
  Window top = window;
  try {
    top = X11Capture::topLevel(c, window);
  } catch (const PlatformError&) {
    // A lost connection concerns every later read and goes up to the caller; any other failure
    // concerns this window alone.
    if (c.lost()) throw;
    return std::nullopt;  // vanished meanwhile
  }
  XWindowAttributes frame{};
  if (top != window && XGetWindowAttributes(d, top, &frame)) {
    // X counts a border outside width and height, but x and y already name its outer corner. So
    // only the size grows: 800 wide with a border of 2 becomes 804.
    const int border = frame.border_width;
    g.outer = {static_cast<double>(frame.x), static_cast<double>(frame.y),
               static_cast<double>(frame.width + 2 * border),
               static_cast<double>(frame.height + 2 * border)};
  } else if (top == window) {
    // Without a separate frame window the decorations lie around the client, so the extents grow
    // the rectangle outwards: left 5 and top 30 move a corner at 100,100 to 95,70.
    const X11Capture::Property net(d, window, c.atom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
    const FrameInsets e = frameExtents(net.items());
    g.outer = {g.whole.x - static_cast<double>(e.left), g.whole.y - static_cast<double>(e.top),
               g.whole.width + static_cast<double>(e.left + e.right),
               g.whole.height + static_cast<double>(e.top + e.bottom)};
  }
  if (c.failed()) return std::nullopt;
  return g;
}

}  // namespace X11ClientArea
