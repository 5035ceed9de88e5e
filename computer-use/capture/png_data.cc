#include "capture/png_data.h"

#include <libdeflate.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>

#include "capture/png_rows.h"
#include "capture/zlib_bands.h"
#include "common/inspect_error.h"

namespace {

// libpng refuses wider or taller images unless its reader is told otherwise.
constexpr std::uint32_t kMaxSide = 1000000;
// Large outputs are split over several IDAT chunks, well below the format's
// 2^31 - 1 byte limit.
constexpr std::size_t kMaxIdat = std::size_t{1} << 30;

// Scratch buffers larger than this (a screenshot far beyond the usual sizes)
// are given back after use.
constexpr std::size_t kMaxKept = std::size_t{32} << 20;

[[noreturn]] void fail() { throw InspectError("encode", "Could not encode the screenshot."); }

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  out.insert(out.end(), bytes, bytes + 4);
}

void chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data,
           std::size_t length) {
  put32(out, static_cast<std::uint32_t>(length));
  const auto* typeBytes = reinterpret_cast<const std::uint8_t*>(type);
  out.insert(out.end(), typeBytes, typeBytes + 4);
  if (length) out.insert(out.end(), data, data + length);
  std::uint32_t crc = libdeflate_crc32(0, typeBytes, 4);
  if (length) crc = libdeflate_crc32(crc, data, length);
  put32(out, crc);
}

bool allOpaque(const Image& image) {
  const std::size_t count = image.pixels.size();
  for (std::size_t i = 3; i < count; i += 4) {
    if (image.pixels[i] != 0xff) return false;
  }
  return true;
}

// Buffers kept from one screenshot to the next: the filtered rows and the
// compressor's output are several megabytes, and fresh pages for them (each
// screenshot runs on a thread of its own) cost more than the compression.
// Only memory is kept, never contents: every encode overwrites what it reads.
struct Scratch {
  std::mutex lock;
  std::vector<std::uint8_t> rows;
  std::vector<std::uint8_t> zlib;
  // libdeflate's fastest level, on every core: the row filters already turn
  // flat areas into runs of zeros.
  ZlibBands::Encoder encoder;
};

Scratch& scratch() {
  static Scratch shared;
  return shared;
}

std::vector<std::uint8_t> encode(const Image& image) {
  const bool dropAlpha = image.channels == 4 && allOpaque(image);
  const std::uint32_t outChannels = dropAlpha ? 3 : image.channels;

  Scratch& s = scratch();
  const std::lock_guard hold(s.lock);
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * outChannels + 1;
  std::size_t zlibSize = 0;
  try {
    zlibSize = s.encoder.compress(
        image.height, rowBytes,
        [&](std::uint32_t first, std::uint32_t count, std::uint8_t* rows) {
          PngRows::filterRows(image, outChannels, first, count, rows);
        },
        s.rows, s.zlib);
  } catch (const std::runtime_error&) {
    fail();
  }

  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Starting from the signature (rather than inserting it into an empty
  // reserved vector) also keeps gcc 12's -O3 overflow check quiet.
  std::vector<std::uint8_t> out(kSignature, kSignature + 8);
  out.reserve(8 + 25 + zlibSize + 12 * (zlibSize / kMaxIdat + 1) + 12);

  std::vector<std::uint8_t> header;
  put32(header, image.width);
  put32(header, image.height);
  const std::uint8_t colorType = outChannels == 3 ? 2 : 6;  // RGB or RGBA
  // Bit depth 8, colour type, deflate, adaptive filtering, no interlace.
  header.insert(header.end(), {8, colorType, 0, 0, 0});
  chunk(out, "IHDR", header.data(), header.size());
  for (std::size_t at = 0; at < zlibSize; at += kMaxIdat) {
    chunk(out, "IDAT", s.zlib.data() + at, std::min(kMaxIdat, zlibSize - at));
  }
  chunk(out, "IEND", nullptr, 0);
  if (s.rows.capacity() > kMaxKept) {
    s.rows = {};
    s.zlib = {};
    s.encoder.releaseBuffers();
  }
  return out;
}

}  // namespace

namespace Inspect {

std::vector<std::uint8_t> pngData(const Image& image) {
  if (image.width == 0 || image.height == 0) fail();
  if (image.width > kMaxSide || image.height > kMaxSide) fail();
  if (image.channels != 3 && image.channels != 4) fail();
  const auto expected =
      static_cast<unsigned long long>(image.width) * image.height * image.channels;
  if (expected != image.pixels.size()) fail();
  try {
    return encode(image);
  } catch (const std::bad_alloc&) {
    fail();
  }
}

}  // namespace Inspect
