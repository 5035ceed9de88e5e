// The enlarging scaler against pixman's bilinear filter, which it replaces
// for the common sizes: within 1 per channel everywhere.
// gtest first: Xlib's macros (None) would break its templates.
#include <gtest/gtest.h>
// clang-format off
#include "platform/linux/x11_capture_scale.h"
// clang-format on

#include <cstdlib>

#include "platform/linux/x11_capture_upscale.h"

namespace {

// Window-like content: flat areas, hard edges, a gradient and noise.
std::vector<std::uint32_t> pixels(std::uint32_t w, std::uint32_t h, std::uint32_t stride) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(stride) * h, 0xdeadbeef);
  std::uint32_t seed = 11;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      std::uint32_t v = 0;
      switch ((x / 7 + y / 5) % 4) {
        case 0:
          v = 0xf0f0f0;
          break;
        case 1:
          v = (x * 255 / w) << 16 | (y * 255 / h) << 8 | 0x40;
          break;
        case 2:
          v = seed >> 8;
          break;
        default:
          v = (x + y) % 2 ? 0x000000 : 0xffffff;
      }
      out[static_cast<std::size_t>(y) * stride + x] = 0xff000000u | v;
    }
  }
  return out;
}

TEST(X11CaptureUpscale, StaysWithinOneOfPixmanBilinear) {
  struct Case {
    std::uint32_t fromW, fromH, toW, toH;
  };
  const Case cases[] = {
      {400, 300, 800, 600},    // exactly twice
      {800, 450, 1568, 882},   // nearly twice
      {1366, 741, 1568, 850},  // the benchmark window
      {97, 31, 97, 31},        // same size
      {1, 1, 5, 3},            // one pixel
      {3, 200, 6, 1568},       // narrow and tall
      {640, 480, 641, 1200},   // the sides scale differently
  };
  for (const auto format : {PIXMAN_x8r8g8b8, PIXMAN_b8g8r8x8}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.fromW << "x" << c.fromH << " -> " << c.toW << "x"
                                      << c.toH << " format " << format);
      const std::uint32_t stride = c.fromW + 3;  // rows with slack, as X servers pad them
      const auto source = pixels(c.fromW, c.fromH, stride);
      X11Capture::Grab grab;
      grab.width = c.fromW;
      grab.height = c.fromH;
      grab.data = reinterpret_cast<const std::uint8_t*>(source.data());
      grab.stride = static_cast<int>(stride * 4);
      grab.format = format;
      ASSERT_TRUE(X11Capture::upscales(grab, c.toW, c.toH));
      const Image fast = X11Capture::scale(grab, c.toW, c.toH);
      const Image reference = X11Capture::scaleWithPixman(grab, c.toW, c.toH);
      ASSERT_EQ(fast.width, c.toW);
      ASSERT_EQ(fast.height, c.toH);
      ASSERT_EQ(fast.channels, 3u);
      ASSERT_EQ(fast.pixels.size(), reference.pixels.size());
      int worst = 0;
      for (std::size_t i = 0; i < fast.pixels.size(); ++i) {
        worst = std::max(worst, std::abs(int{fast.pixels[i]} - int{reference.pixels[i]}));
      }
      EXPECT_LE(worst, 1);
    }
  }
}

TEST(X11CaptureUpscale, ShrinkingAndOtherFormatsStayWithPixman) {
  X11Capture::Grab grab;
  grab.width = 100;
  grab.height = 80;
  grab.format = PIXMAN_x8r8g8b8;
  EXPECT_FALSE(X11Capture::upscales(grab, 99, 160));
  EXPECT_FALSE(X11Capture::upscales(grab, 200, 79));
  grab.format = PIXMAN_r5g6b5;
  EXPECT_FALSE(X11Capture::upscales(grab, 200, 160));
}

}  // namespace
