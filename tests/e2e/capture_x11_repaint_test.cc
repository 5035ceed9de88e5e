// The first capture of a session redirects the windows. A window's new
// contents are what the screen showed, so a covered part shows the cover until
// the client repaints it. Here the client paints only when exposed, and
// slowly: the capture shows what it painted, not the cover.
#include <future>
#include <thread>

#include "capture_x11_support.h"

namespace {

using namespace CaptureX11Support;

constexpr unsigned long kOnScreenBefore = 0x336699;
constexpr unsigned long kRepainted = 0xcc5522;

void fill(Display* d, Window w, unsigned long colour) {
  GC gc = XCreateGC(d, w, 0, nullptr);
  XSetForeground(d, gc, colour);
  XFillRectangle(d, w, gc, 0, 0, 4000, 4000);
  XFreeGC(d, gc);
  XSync(d, False);
}

TEST_F(CaptureX11Test, FirstShotWaitsForTheClientsSlowRepaint) {
  Display* d = display_;
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;  // the server paints nothing by itself
  attributes.event_mask = ExposureMask;
  const Window w =
      XCreateWindow(d, DefaultRootWindow(d), 30, 40, 200, 120, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWBackPixmap | CWEventMask, &attributes);
  char name[] = "slow-painter";
  char cls[] = "SlowPainter";
  XClassHint hint{name, cls};
  XSetClassHint(d, w, &hint);
  XMapWindow(d, w);
  XEvent event;
  do {
    XWindowEvent(d, w, ExposureMask, &event);
  } while (event.xexpose.count != 0);
  fill(d, w, kOnScreenBefore);
  make({150, 100, 200, 200, std::nullopt, "Cover", {}, true, false});

  LinuxScreenCapture capture;
  auto shot = std::async(std::launch::async, [&] {
    const auto list = capture.windows();
    const CaptureWindow* entry = find(list, w);
    return entry ? capture.capture(*entry, 200, 120, {}) : Image{};
  });
  while (shot.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    while (XCheckWindowEvent(d, w, ExposureMask, &event)) {
      if (event.xexpose.count != 0) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      fill(d, w, kRepainted);
    }
  }
  const Image image = shot.get();
  ASSERT_EQ(image.pixels.size(), std::size_t{200} * 120 * 3);
  std::size_t other = 0;
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
    const unsigned long rgb = static_cast<unsigned long>(image.pixels[i]) << 16 |
                              static_cast<unsigned long>(image.pixels[i + 1]) << 8 |
                              image.pixels[i + 2];
    other += rgb != kRepainted;
  }
  EXPECT_EQ(other, 0u);
  XDestroyWindow(d, w);
  XSync(d, False);
}

}  // namespace
