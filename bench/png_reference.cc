/*
 * Encodes an image into a PNG in memory with libpng's row-by-row writer. encode creates the libpng
 * structs, directs their output into a vector and leaves the writing to writeRows, which applies
 * only the settings that are present. A four-channel image whose alpha is 255 throughout is
 * written as RGB. A libpng error jumps back into writeRows, and encode then clears the partial
 * output, so the caller gets a whole file or an empty vector.
 */
#include "png_reference.h"

#include <png.h>

#include <csetjmp>

namespace {

void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flush(png_structp) {}
// libpng's error handler must not return, so this jumps to the setjmp in writeRows.
void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

// Reads bytes 3, 7, 11 and so on, which are alpha only with four channels; encode checks that
// first.
bool allOpaque(const Image& image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
    if (image.pixels[i] != 0xff) return false;
  }
  return true;
}

// libpng reports failures by longjmp; nothing here has a destructor.
bool writeRows(png_structp png, png_infop info, const Image& image, bool dropAlpha,
               const PngSettings& settings) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int colorType =
      image.channels == 3 || dropAlpha ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
  png_set_IHDR(png, info, image.width, image.height, 8, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (settings.level) png_set_compression_level(png, *settings.level);
  if (settings.filters) png_set_filter(png, PNG_FILTER_TYPE_BASE, *settings.filters);
  if (settings.strategy) png_set_compression_strategy(png, *settings.strategy);
  png_write_info(png, info);
  // The rows still hold four bytes a pixel and libpng drops the fourth: at width 100, 400 bytes go
  // in and 300 are encoded.
  if (dropAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  const std::size_t stride = static_cast<std::size_t>(image.width) * image.channels;
  const std::uint8_t* row = image.pixels.data();
  for (std::uint32_t y = 0; y < image.height; ++y, row += stride) png_write_row(png, row);
  png_write_end(png, info);
  return true;
}

}  // namespace

namespace PngReference {

PngSettings previousSettings() { return PngSettings{1, PNG_FILTER_NONE, std::nullopt}; }

std::vector<std::uint8_t> encode(const Image& image, const PngSettings& settings) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (!png) return out;
  png_infop info = png_create_info_struct(png);
  if (info) {
    png_set_write_fn(png, &out, append, flush);
    const bool dropAlpha = image.channels == 4 && allOpaque(image);
    if (!writeRows(png, info, image, dropAlpha, settings)) out.clear();
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  return out;
}

}  // namespace PngReference
