#include "platform/x11/capture/scale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/platform_error.h"

namespace {

struct ImageUnref {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, ImageUnref>;

struct FilterFree {
  void operator()(pixman_fixed_t* params) const { std::free(params); }
};

// pixman's fast paths scale between its native 32-bit formats only, so each
// band is repacked into RGB bytes afterwards.
void repack(const std::uint32_t* native, std::size_t count, std::uint8_t* p) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t v = native[i];
    *p++ = static_cast<std::uint8_t>(v >> 16);
    *p++ = static_cast<std::uint8_t>(v >> 8);
    *p++ = static_cast<std::uint8_t>(v);
  }
}

// Rows scaled at a time: the 32-bit band stays small (and in cache while it
// is repacked) instead of a second whole image of fresh memory per shot.
constexpr std::size_t kBandBytes = 256 * 1024;

}  // namespace

namespace X11Capture {

namespace {

void checkSize(const Grab& grab, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || grab.width == 0 || grab.height == 0) {
    throw PlatformError("A capture needs a size of at least 1 x 1 pixel.");
  }
  if (static_cast<std::uint64_t>(width) * height > kMaxGrabPixels) {
    throw PlatformError("The capture size is too large.");
  }
}

}  // namespace

Image scale(const Grab& grab, std::uint32_t width, std::uint32_t height) {
  checkSize(grab, width, height);
  const std::uint32_t bandRows = static_cast<std::uint32_t>(
      std::clamp<std::size_t>(kBandBytes / (std::size_t{width} * 4), 1, height));
  std::vector<std::uint32_t> native(static_cast<std::size_t>(width) * bandRows);

  // pixman only reads through the source image; the grab stays untouched.
  PixmanImage source(pixman_image_create_bits(
      grab.format, static_cast<int>(grab.width), static_cast<int>(grab.height),
      reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(grab.data)), grab.stride));
  PixmanImage target(pixman_image_create_bits(PIXMAN_x8r8g8b8, static_cast<int>(width),
                                              static_cast<int>(bandRows), native.data(),
                                              static_cast<int>(width * 4)));
  if (!source || !target) throw PlatformError("pixman could not set up the scaling");

  if (width != grab.width || height != grab.height) {
    const double sx = static_cast<double>(grab.width) / width;
    const double sy = static_cast<double>(grab.height) / height;
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    pixman_image_set_transform(source.get(), &transform);
    // Edge pixels repeat outwards instead of blending with transparency.
    pixman_image_set_repeat(source.get(), PIXMAN_REPEAT_PAD);
    if (sx <= 2.0 && sy <= 2.0) {
      pixman_image_set_filter(source.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
    } else {
      int count = 0;
      std::unique_ptr<pixman_fixed_t, FilterFree> params(pixman_filter_create_separable_convolution(
          &count, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy), PIXMAN_KERNEL_BOX,
          PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 1, 1));
      if (!params) throw PlatformError("pixman could not build the scaling filter");
      pixman_image_set_filter(source.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.get(),
                              count);
    }
  }
  Image out;
  out.width = width;
  out.height = height;
  out.channels = 3;
  out.pixels.resize(static_cast<std::size_t>(width) * height * out.channels);
  // The source offset moves the band down the scaled image: every pixel is
  // sampled where it would be in one whole composite.
  for (std::uint32_t y = 0; y < height; y += bandRows) {
    const std::uint32_t rows = std::min(bandRows, height - y);
    pixman_image_composite32(PIXMAN_OP_SRC, source.get(), nullptr, target.get(), 0,
                             static_cast<int>(y), 0, 0, 0, 0, static_cast<int>(width),
                             static_cast<int>(rows));
    repack(native.data(), std::size_t{width} * rows,
           out.pixels.data() + std::size_t{y} * width * out.channels);
  }
  return out;
}

std::pair<std::uint32_t, std::uint32_t> fitted(const Grab& grab, std::uint32_t width,
                                               std::uint32_t height, CaptureFit fit) {
  if (fit == CaptureFit::Exact || width == 0 || height == 0 || grab.width == 0 ||
      grab.height == 0) {
    return {width, height};
  }
  const double factor = std::min(
      {1.0, static_cast<double>(grab.width) / width, static_cast<double>(grab.height) / height});
  // No side rounds past the grab's: the limiting side lands on it exactly.
  const auto side = [factor](std::uint32_t v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(v * factor)));
  };
  return {side(width), side(height)};
}

Image scale(const Grab& grab, std::uint32_t width, std::uint32_t height, CaptureFit fit) {
  const auto [w, h] = fitted(grab, width, height, fit);
  return scale(grab, w, h);
}

}  // namespace X11Capture
