#include "capture/png_data.h"

#include <png.h>

#include <csetjmp>
#include <new>

#include "inspect/inspect_error.h"

namespace {

[[noreturn]] void fail() { throw InspectError("encode", "Could not encode the screenshot."); }

void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  bool grown = true;
  try {
    out->insert(out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  // Outside the handler: png_error does not return.
  if (!grown) png_error(png, "out of memory");
}

void flush(png_structp) {}

// libpng's own handlers print to standard error; failures are reported to
// the caller instead.
void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

// libpng reports failures by longjmp; this function holds no object with a
// destructor, so jumping out of the calls below skips nothing.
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
  if (dropAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  const std::size_t stride = static_cast<std::size_t>(image.width) * image.channels;
  const std::uint8_t* row = image.pixels.data();
  for (std::uint32_t y = 0; y < image.height; ++y, row += stride) {
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

bool allOpaque(const Image& image) {
  const std::size_t count = image.pixels.size();
  for (std::size_t i = 3; i < count; i += 4) {
    if (image.pixels[i] != 0xff) return false;
  }
  return true;
}

class WriteStruct {
 public:
  WriteStruct() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~WriteStruct() { png_destroy_write_struct(&png_, info_ ? &info_ : nullptr); }
  WriteStruct(const WriteStruct&) = delete;
  WriteStruct& operator=(const WriteStruct&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

namespace Inspect {

PngSettings screenshotPngSettings() { return PngSettings{1, PNG_FILTER_NONE, std::nullopt}; }

std::vector<std::uint8_t> pngData(const Image& image) {
  return pngData(image, screenshotPngSettings());
}

std::vector<std::uint8_t> pngData(const Image& image, const PngSettings& settings) {
  if (image.width == 0 || image.height == 0) fail();
  if (image.channels != 3 && image.channels != 4) fail();
  const auto expected =
      static_cast<unsigned long long>(image.width) * image.height * image.channels;
  if (expected != image.pixels.size()) fail();

  WriteStruct writer;
  if (!writer.png() || !writer.info()) fail();
  std::vector<std::uint8_t> out;
  png_set_write_fn(writer.png(), &out, append, flush);
  const bool dropAlpha = image.channels == 4 && allOpaque(image);
  if (!writeRows(writer.png(), writer.info(), image, dropAlpha, settings)) fail();
  return out;
}

}  // namespace Inspect
