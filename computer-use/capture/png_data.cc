#include "capture/png_data.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

#include "capture/png_rows.h"
#include "inspect/inspect_error.h"

namespace {

// libpng refuses wider or taller images unless its reader is told otherwise.
constexpr std::uint32_t kMaxSide = 1000000;
// Fastest level: the row filters already turn flat areas into runs of zeros.
constexpr int kLevel = 1;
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

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Buffers kept from one screenshot to the next: the filtered rows and the
// compressor's output are several megabytes, and fresh pages for them (each
// screenshot runs on a thread of its own) cost more than the compression.
// Only memory is kept, never contents: every encode overwrites what it reads.
struct Scratch {
  std::mutex lock;
  std::vector<std::uint8_t> rows;
  std::vector<std::uint8_t> zlib;
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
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
  PngRows::filter(image, outChannels, s.rows);
  if (!s.compressor) s.compressor.reset(libdeflate_alloc_compressor(kLevel));
  if (!s.compressor) throw std::bad_alloc();
  s.zlib.resize(libdeflate_zlib_compress_bound(s.compressor.get(), s.rows.size()));
  const std::size_t zlibSize = libdeflate_zlib_compress(
      s.compressor.get(), s.rows.data(), s.rows.size(), s.zlib.data(), s.zlib.size());
  if (zlibSize == 0) fail();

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
