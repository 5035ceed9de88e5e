#include "platform/linux/x11_capture_scale.h"

#include <bit>
#include <memory>

#include "platform/platform_error.h"

namespace {

// R, G, B, A in memory order, whatever the host's byte order.
constexpr pixman_format_code_t kRgbaBytes =
    std::endian::native == std::endian::little ? PIXMAN_a8b8g8r8 : PIXMAN_r8g8b8a8;

struct ImageUnref {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, ImageUnref>;

struct FilterFree {
  void operator()(pixman_fixed_t* params) const { free(params); }
};

// Colours divided by alpha again, for the PNG's straight alpha.
void unpremultiply(Image& image) {
  auto& p = image.pixels;
  for (std::size_t i = 0; i + 3 < p.size(); i += 4) {
    const unsigned a = p[i + 3];
    if (a == 0 || a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      const unsigned v = (p[i + c] * 255u + a / 2) / a;
      p[i + c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
    }
  }
}

}  // namespace

namespace X11Capture {

Image scale(const Grab& grab, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || grab.width == 0 || grab.height == 0) {
    throw PlatformError("A capture needs a size of at least 1 x 1 pixel.");
  }
  if (static_cast<std::uint64_t>(width) * height > kMaxGrabPixels) {
    throw PlatformError("The capture size is too large.");
  }
  Image out;
  out.width = width;
  out.height = height;
  out.channels = 4;
  out.pixels.resize(static_cast<std::size_t>(width) * height * 4);

  // pixman only reads through the source image; the grab stays untouched.
  PixmanImage source(pixman_image_create_bits(
      grab.format, static_cast<int>(grab.width), static_cast<int>(grab.height),
      reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(grab.data)), grab.stride));
  PixmanImage target(pixman_image_create_bits(
      kRgbaBytes, static_cast<int>(width), static_cast<int>(height),
      reinterpret_cast<std::uint32_t*>(out.pixels.data()), static_cast<int>(width * 4)));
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
  pixman_image_composite32(PIXMAN_OP_SRC, source.get(), nullptr, target.get(), 0, 0, 0, 0, 0, 0,
                           static_cast<int>(width), static_cast<int>(height));
  if (grab.premultiplied) unpremultiply(out);
  return out;
}

}  // namespace X11Capture
