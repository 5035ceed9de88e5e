// The capture scaler works in bands of rows; the bands must not show: every
// size (kept, enlarged, shrunk a little, shrunk past half, a width so large
// that a band is a few rows) gives what one pixman composite of the whole
// image gives, repacked as RGB.
// gtest first: Xlib's macros (None) would break its templates.
#include <gtest/gtest.h>
// clang-format off
#include "platform/x11/capture/scale.h"
// clang-format on
#include <pixman.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Pixels that differ from their neighbours in every channel, so that a band
// sampled from the wrong rows or written to the wrong place shows.
std::vector<std::uint32_t> pattern(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint32_t> pixels(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      pixels[std::size_t{y} * width + x] =
          ((x * 7 + y * 3) & 0xff) << 16 | ((x * 13 ^ y * 5) & 0xff) << 8 | ((x + y * 11) & 0xff);
    }
  }
  return pixels;
}

// One composite of the whole image with the filter the scaler's contract
// names: bilinear down to half, a box filter below.
std::vector<std::uint8_t> whole(const std::vector<std::uint32_t>& source, std::uint32_t sw,
                                std::uint32_t sh, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint32_t> target(std::size_t{width} * height);
  pixman_image_t* src =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, static_cast<int>(sw), static_cast<int>(sh),
                               const_cast<std::uint32_t*>(source.data()), static_cast<int>(sw * 4));
  pixman_image_t* dst =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, static_cast<int>(width), static_cast<int>(height),
                               target.data(), static_cast<int>(width * 4));
  pixman_fixed_t* params = nullptr;
  if (sw != width || sh != height) {
    const double sx = static_cast<double>(sw) / width;
    const double sy = static_cast<double>(sh) / height;
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    pixman_image_set_transform(src, &transform);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    if (sx <= 2.0 && sy <= 2.0) {
      pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    } else {
      int count = 0;
      params = pixman_filter_create_separable_convolution(
          &count, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy), PIXMAN_KERNEL_BOX,
          PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 1, 1);
      pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
    }
  }
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0,
                           static_cast<int>(width), static_cast<int>(height));
  pixman_image_unref(src);
  pixman_image_unref(dst);
  std::free(params);
  std::vector<std::uint8_t> rgb;
  rgb.reserve(target.size() * 3);
  for (const std::uint32_t v : target) {
    rgb.push_back(static_cast<std::uint8_t>(v >> 16));
    rgb.push_back(static_cast<std::uint8_t>(v >> 8));
    rgb.push_back(static_cast<std::uint8_t>(v));
  }
  return rgb;
}

struct ScaleCase {
  std::string name;
  std::uint32_t sourceWidth, sourceHeight, width, height;
};

// Failures name the case, not its bytes.
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class BandedScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(BandedScale, GivesWhatOneWholeCompositeGives) {
  const ScaleCase& c = GetParam();
  const auto source = pattern(c.sourceWidth, c.sourceHeight);
  X11Capture::Grab grab;
  grab.width = c.sourceWidth;
  grab.height = c.sourceHeight;
  grab.data = reinterpret_cast<const std::uint8_t*>(source.data());
  grab.stride = static_cast<int>(c.sourceWidth * 4);
  grab.format = PIXMAN_x8r8g8b8;

  const Image image = X11Capture::scale(grab, c.width, c.height);
  ASSERT_EQ(image.width, c.width);
  ASSERT_EQ(image.height, c.height);
  ASSERT_EQ(image.channels, 3u);
  const auto expected = whole(source, c.sourceWidth, c.sourceHeight, c.width, c.height);
  ASSERT_EQ(image.pixels.size(), expected.size());
  std::size_t differing = 0;
  std::size_t first = expected.size();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (image.pixels[i] != expected[i]) {
      ++differing;
      if (first == expected.size()) first = i;
    }
  }
  EXPECT_EQ(differing, 0u) << "first at row " << first / 3 / c.width << ", column "
                           << first / 3 % c.width;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BandedScale,
    ::testing::Values(ScaleCase{"Kept", 1366, 741, 1366, 741},
                      ScaleCase{"EnlargedToTheWidthRule", 1366, 741, 1568, 851},
                      ScaleCase{"ShrunkALittle", 1920, 1080, 1568, 882},
                      ScaleCase{"ShrunkPastHalf", 2000, 1500, 640, 479},
                      ScaleCase{"WideSoBandsAreFewRows", 8000, 90, 7999, 77},
                      ScaleCase{"OneRow", 50, 1, 70, 1}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return info.param.name; });

}  // namespace

namespace {

// The display's own density: a capture never gets more pixels than the grab
// has, keeps the asked shape, and an exact fit is always the asked size.
TEST(FittedSize, NeverAboveTheGrabUnlessExact) {
  struct Case {
    const char* name;
    std::uint32_t grabWidth, grabHeight, width, height;
    CaptureFit fit;
    std::uint32_t wantWidth, wantHeight;
  };
  const Case cases[] = {
      {"one pixel per point asked two", 800, 600, 1600, 1200, CaptureFit::AtMostScreen, 800, 600},
      {"two per point asked two", 1600, 1200, 1600, 1200, CaptureFit::AtMostScreen, 1600, 1200},
      {"a fractional display", 1200, 900, 1568, 1176, CaptureFit::AtMostScreen, 1200, 900},
      {"grab a pixel larger", 801, 601, 1600, 1200, CaptureFit::AtMostScreen, 801, 601},
      {"grab narrower than the shape", 700, 600, 1600, 1200, CaptureFit::AtMostScreen, 700, 525},
      {"asked fewer than the grab", 1600, 1200, 500, 375, CaptureFit::AtMostScreen, 500, 375},
      {"a thin window", 3, 900, 6, 1800, CaptureFit::AtMostScreen, 3, 900},
      {"never below one pixel", 1, 1, 2, 1568, CaptureFit::AtMostScreen, 1, 1},
      {"exact enlarges", 800, 600, 1600, 1200, CaptureFit::Exact, 1600, 1200},
  };
  for (const Case& c : cases) {
    X11Capture::Grab grab;
    grab.width = c.grabWidth;
    grab.height = c.grabHeight;
    const auto [w, h] = X11Capture::fitted(grab, c.width, c.height, c.fit);
    EXPECT_EQ(w, c.wantWidth) << c.name;
    EXPECT_EQ(h, c.wantHeight) << c.name;
  }
}

TEST(FittedSize, TheScaledImageHasTheFittedSize) {
  const auto source = pattern(300, 200);
  X11Capture::Grab grab;
  grab.width = 300;
  grab.height = 200;
  grab.data = reinterpret_cast<const std::uint8_t*>(source.data());
  grab.stride = 300 * 4;
  grab.format = PIXMAN_x8r8g8b8;
  const Image image = X11Capture::scale(grab, 600, 400, CaptureFit::AtMostScreen);
  EXPECT_EQ(image.width, 300u);
  EXPECT_EQ(image.height, 200u);
  EXPECT_EQ(image.pixels, whole(source, 300, 200, 300, 200));
}

}  // namespace
