/*
 * Decodes an in-memory PNG into 32-bit pixels and lends them to the capture's scaling. decode()
 * compares the size in the header with the announced one before it allocates the pixels, and
 * grab() wraps the result without copying.
 */
#include "platform/wayland/gnome/png_pixels.h"

#include <png.h>

#include "platform/platform_error.h"

namespace GnomePng {

X11Capture::Grab Pixels::grab() const {
  X11Capture::Grab grab;
  grab.width = width;
  grab.height = height;
  grab.data = data.data();
  // Rows are packed without padding: 100 pixels take 400 bytes.
  grab.stride = static_cast<int>(width * 4);
  grab.format = PIXMAN_x8r8g8b8;
  return grab;
}

Pixels decode(const std::vector<std::uint8_t>& png, std::uint32_t width, std::uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    throw PlatformError("GNOME Shell's capture is no PNG image.");
  }
  // The product is taken in 64 bits; in 32 bits, 65536 x 65536 would wrap to 0 and pass the limit.
  if (image.width != width || image.height != height || width == 0 || height == 0 ||
      std::uint64_t{width} * height > X11Capture::kMaxGrabPixels) {
    png_image_free(&image);
    throw PlatformError("GNOME Shell's capture has an unexpected size.");
  }
  // Little-endian x8r8g8b8 lies in memory as B, G, R and a padding byte.
  image.format = PNG_FORMAT_BGRA;
  Pixels pixels;
  pixels.width = width;
  pixels.height = height;
  pixels.data.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data.data(), 0, nullptr)) {
    png_image_free(&image);
    throw PlatformError("GNOME Shell's capture could not be decoded.");
  }
  return pixels;
}

}  // namespace GnomePng
