#include "capture/png_rows.h"

#include <algorithm>
#include <cstring>

namespace {

// A filtered byte's distance from zero, reading it as signed. Written with
// byte operations only so that the loops below vectorise.
inline std::uint8_t magnitude(std::uint8_t b) { return std::min(b, static_cast<std::uint8_t>(-b)); }

PngRows::Filter choose(const std::uint8_t* row, const std::uint8_t* above, std::size_t length,
                       std::uint32_t bpp) {
  std::uint32_t none = 0, sub = 0, up = 0, repeats = 0;
  for (std::size_t i = 0; i < bpp; ++i) {
    none += magnitude(row[i]);
    sub += magnitude(row[i]);
    up += magnitude(static_cast<std::uint8_t>(row[i] - above[i]));
    repeats += row[i] == above[i];
  }
  for (std::size_t i = bpp; i < length; ++i) {
    none += magnitude(row[i]);
    sub += magnitude(static_cast<std::uint8_t>(row[i] - row[i - bpp]));
    up += magnitude(static_cast<std::uint8_t>(row[i] - above[i]));
    repeats += (row[i] == row[i - bpp]) | (row[i] == above[i]);
  }
  // Flat areas and text repeat their neighbours exactly: deflate finds those
  // matches in the raw bytes, and filtering them only makes the data larger
  // and slower to compress.
  if (repeats >= length / 2) return PngRows::kNone;
  if (up < sub && up < none) return PngRows::kUp;
  return sub < none ? PngRows::kSub : PngRows::kNone;
}

void write(PngRows::Filter filter, const std::uint8_t* row, const std::uint8_t* above,
           std::size_t length, std::uint32_t bpp, std::uint8_t* out) {
  *out++ = filter;
  switch (filter) {
    case PngRows::kNone:
      std::memcpy(out, row, length);
      break;
    case PngRows::kSub:
      std::memcpy(out, row, bpp);
      for (std::size_t i = bpp; i < length; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
      }
      break;
    case PngRows::kUp:
      for (std::size_t i = 0; i < length; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
      }
      break;
  }
}

void dropAlpha(const std::uint8_t* rgba, std::uint32_t width, std::uint8_t* rgb) {
  for (std::uint32_t x = 0; x < width; ++x, rgba += 4, rgb += 3) {
    rgb[0] = rgba[0];
    rgb[1] = rgba[1];
    rgb[2] = rgba[2];
  }
}

}  // namespace

namespace PngRows {

void filterRows(const Image& image, std::uint32_t channels, std::uint32_t first,
                std::uint32_t count, std::uint8_t* to) {
  const std::size_t inStride = static_cast<std::size_t>(image.width) * image.channels;
  const std::size_t length = static_cast<std::size_t>(image.width) * channels;
  const bool converting = channels != image.channels;
  std::vector<std::uint8_t> current(converting ? length : 0), previous(converting ? length : 0);
  // The first row's "above" is all zeros, which makes Up the same as None.
  std::vector<std::uint8_t> zeros(first == 0 ? length : 0);
  const std::uint8_t* in = image.pixels.data() + inStride * first;
  const std::uint8_t* above = zeros.data();
  if (first > 0) {
    above = in - inStride;
    if (converting) {
      dropAlpha(above, image.width, previous.data());
      above = previous.data();
    }
  }
  for (std::uint32_t y = 0; y < count; ++y, in += inStride, to += length + 1) {
    const std::uint8_t* row = in;
    if (converting) {
      dropAlpha(in, image.width, current.data());
      row = current.data();
    }
    write(choose(row, above, length, channels), row, above, length, channels, to);
    if (converting) {
      current.swap(previous);
      above = previous.data();
    } else {
      above = row;
    }
  }
}

void filter(const Image& image, std::uint32_t channels, std::vector<std::uint8_t>& out) {
  const std::size_t length = static_cast<std::size_t>(image.width) * channels;
  out.resize((length + 1) * image.height);
  filterRows(image, channels, 0, image.height, out.data());
}

}  // namespace PngRows
