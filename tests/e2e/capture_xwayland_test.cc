// The X11 capture on the rootless Xwayland of a sway session (DISPLAY from
// with-wayland): the root window cannot be read there, its windows can, and
// the capture's access must say so.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>
// clang-format off
#include <X11/Xlib.h>
// clang-format on

#include "capture_x11_support.h"

namespace {

using CaptureX11Support::CaptureX11Test;
using CaptureX11Support::cellColour;
using CaptureX11Support::kBlock;

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

TEST_F(CaptureX11Test, RootlessXwaylandCapturesWindowsWithoutTheRoot) {
  // What the old probe tripped over: recorded, not required (a future
  // Xwayland may allow it).
  XErrorHandler previous = XSetErrorHandler(ignoreErrors);
  XImage* root = XGetImage(display_, DefaultRootWindow(display_), 0, 0, 1, 1, AllPlanes, ZPixmap);
  XSync(display_, False);
  RecordProperty("rootReadable", root ? "yes" : "no");
  if (root) XDestroyImage(root);
  XSetErrorHandler(previous);

  LinuxScreenCapture capture;
  EXPECT_TRUE(capture.accessGranted());

  const Window w =
      make({50, 60, 300, 200, 4242, std::string("xwayland pattern"), std::nullopt, true, true});
  // sway tiles the window at a size of its own, some time after it is
  // mapped: wait for that size and for it to hold, else the capture would
  // scale the tiled window down to the size first listed. The background
  // pattern repeats from the window's origin, so the cells stay put.
  const CaptureWindow* listed = nullptr;
  std::vector<CaptureWindow> windows;
  std::optional<std::pair<double, double>> before;
  for (int i = 0; i < 100; ++i) {
    windows = capture.windows();
    listed = find(windows, w);
    if (listed && listed->frame.width != 300) {
      const std::pair size{listed->frame.width, listed->frame.height};
      if (before == size) break;
      before = size;
    }
    listed = nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(listed, nullptr) << "sway did not tile the window";
  const auto width = static_cast<std::uint32_t>(listed->frame.width);
  const auto height = static_cast<std::uint32_t>(listed->frame.height);
  ASSERT_GE(width, 300u);
  ASSERT_GE(height, 200u);
  const Image image = capture.capture(*listed, width, height, {});
  ASSERT_EQ(image.width, width);
  ASSERT_EQ(image.height, height);
  ASSERT_EQ(image.channels, 3u);
  for (const auto& [column, row] : {std::pair{0, 0}, std::pair{2, 1}}) {
    const std::size_t at = (static_cast<std::size_t>(row * kBlock + kBlock / 2) * width +
                            column * kBlock + kBlock / 2) *
                           3;
    const std::uint32_t got = std::uint32_t{image.pixels[at]} << 16 |
                              std::uint32_t{image.pixels[at + 1]} << 8 | image.pixels[at + 2];
    EXPECT_EQ(got, cellColour(column, row)) << column << "," << row;
  }
}

}  // namespace
