/*
 * Turns a grabbed window into a packed RGB image of the requested size. scale() validates the
 * sizes, wraps the grab and a 32-bit buffer as pixman images, picks a filter by how far the
 * picture shrinks, and composites once. repack() then drops the unused byte of each pixel.
 */
#include "platform/linux/x11_capture_scale.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/platform_error.h"

namespace {

struct ImageUnref {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, ImageUnref>;

// pixman allocates the filter parameters with malloc, so they go back through free, not delete.
struct FilterFree {
  void operator()(pixman_fixed_t* params) const { std::free(params); }
};

// pixman's fast paths scale between its native 32-bit formats only, so the
// result is repacked into RGB bytes afterwards.
void repack(const std::vector<std::uint32_t>& native, Image& out) {
  // Each native pixel is 0x00RRGGBB as a number, whatever the byte order: 0x00112233 becomes the
  // bytes 11, 22, 33 in hex.
  out.channels = 3;
  out.pixels.resize(native.size() * out.channels);
  std::uint8_t* p = out.pixels.data();
  for (const std::uint32_t v : native) {
    *p++ = static_cast<std::uint8_t>(v >> 16);
    *p++ = static_cast<std::uint8_t>(v >> 8);
    *p++ = static_cast<std::uint8_t>(v);
  }
}

}  // namespace

namespace X11Capture {

namespace {

void checkSize(const Grab& grab, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || grab.width == 0 || grab.height == 0) {
    throw PlatformError("A capture needs a size of at least 1 x 1 pixel.");
  }
  // Widened before multiplying, because 65536 x 65536 would wrap to 0 in 32 bits and pass the
  // limit.
  if (static_cast<std::uint64_t>(width) * height > kMaxGrabPixels) {
    throw PlatformError("The capture size is too large.");
  }
}

}  // namespace

Image scale(const Grab& grab, std::uint32_t width, std::uint32_t height) {
  checkSize(grab, width, height);
  std::vector<std::uint32_t> native(static_cast<std::size_t>(width) * height);

  // pixman only reads through the source image; the grab stays untouched.
  PixmanImage source(pixman_image_create_bits(
      grab.format, static_cast<int>(grab.width), static_cast<int>(grab.height),
      reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(grab.data)), grab.stride));
  PixmanImage target(pixman_image_create_bits(PIXMAN_x8r8g8b8, static_cast<int>(width),
                                              static_cast<int>(height), native.data(),
                                              static_cast<int>(width * 4)));
  if (!source || !target) throw PlatformError("pixman could not set up the scaling");

  if (width != grab.width || height != grab.height) {
    // The transform maps target coordinates back to the source, so the factor is source over
    // target: 3000 pixels shrunk to 1000 give 3.0, and enlarging gives less than 1.
    const double sx = static_cast<double>(grab.width) / width;
    const double sy = static_cast<double>(grab.height) / height;
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    pixman_image_set_transform(source.get(), &transform);
    // Edge pixels repeat outwards instead of blending with transparency.
    pixman_image_set_repeat(source.get(), PIXMAN_REPEAT_PAD);
    // Bilinear sampling blends two neighbouring pixels per axis, so beyond a factor of 2 it would
    // skip source pixels: at 3.0, one in three. The box filter averages the whole covered area
    // instead, and one axis above 2 is enough to choose it.
    if (sx <= 2.0 && sy <= 2.0) {
      pixman_image_set_filter(source.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
    } else {
      int count = 0;
      std::unique_ptr<pixman_fixed_t, FilterFree> params(pixman_filter_create_separable_convolution(
          &count, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy), PIXMAN_KERNEL_BOX,
          PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 1, 1));
      if (!params) throw PlatformError("pixman could not build the scaling filter");
      // pixman copies the parameters, so they may be freed when this block ends.
      pixman_image_set_filter(source.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.get(),
                              count);
    }
  }
  // SRC overwrites the target without blending. At equal sizes no transform was set, and this call
  // just converts the grab's format.
  pixman_image_composite32(PIXMAN_OP_SRC, source.get(), nullptr, target.get(), 0, 0, 0, 0, 0, 0,
                           static_cast<int>(width), static_cast<int>(height));
  Image out;
  out.width = width;
  out.height = height;
  repack(native, out);
  return out;
}

}  // namespace X11Capture
