#include "capture/zlib_bands.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstring>

#include "capture/deflate_end.h"

namespace {

enum class Kind { kZeros, kNoise, kSmallNoise, kShortRepeats, kRowRepeats };

// Contents that make libdeflate pick different codes and block ends.
std::vector<std::uint8_t> bytesOf(Kind kind, std::size_t size, std::size_t rowBytes,
                                  std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    const auto r = static_cast<std::uint8_t>(seed >> 16);
    switch (kind) {
      case Kind::kZeros:
        out[i] = 0;
        break;
      case Kind::kNoise:
        out[i] = r;
        break;
      case Kind::kSmallNoise:
        out[i] = static_cast<std::uint8_t>(r % 9 - 4);
        break;
      case Kind::kShortRepeats:
        out[i] = r % 5 == 0 || i < 3 ? r : out[i - 3];
        break;
      case Kind::kRowRepeats:
        out[i] = r % 50 == 0 || i < rowBytes ? r % 4 : out[i - rowBytes];
        break;
    }
  }
  return out;
}

std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& zlib, std::size_t size,
                                   std::size_t expected) {
  std::vector<std::uint8_t> out(expected + 1);
  uLongf length = out.size();
  if (uncompress(out.data(), &length, zlib.data(), size) != Z_OK) return {};
  out.resize(length);
  return out;
}

const Kind kKinds[] = {Kind::kZeros, Kind::kNoise, Kind::kSmallNoise, Kind::kShortRepeats,
                       Kind::kRowRepeats};

// zlib reads back every stream exactly, Adler-32 included, whatever the
// shape, the content and the number of threads.
TEST(ZlibBands, StreamsInflateBackExactly) {
  struct Shape {
    std::uint32_t rows;
    std::size_t rowBytes;
  };
  const Shape shapes[] = {{1, 1}, {3, 7}, {100, 301}, {883, 4705}, {40, 30000}, {9, 70001}};
  for (const unsigned threads : {1u, 2u, 4u}) {
    ZlibBands::Encoder encoder(threads);
    for (const auto& shape : shapes) {
      for (const Kind kind : kKinds) {
        SCOPED_TRACE(testing::Message() << threads << " threads, " << shape.rows << " rows of "
                                        << shape.rowBytes << ", kind " << static_cast<int>(kind));
        const auto source = bytesOf(kind, shape.rows * shape.rowBytes, shape.rowBytes, 3);
        std::vector<std::uint8_t> data, zlib;
        const std::size_t size = encoder.compress(
            shape.rows, shape.rowBytes,
            [&](std::uint32_t first, std::uint32_t count, std::uint8_t* out) {
              std::memcpy(out, source.data() + first * shape.rowBytes, count * shape.rowBytes);
            },
            data, zlib);
        EXPECT_TRUE(data == source);
        EXPECT_TRUE(inflated(zlib, size, source.size()) == source);
        if (threads > 1 && shape.rows == 883) {
          EXPECT_TRUE(encoder.wasBanded());
        }
      }
    }
  }
}

// A single row longer than libdeflate's blocks cannot be a band of one block:
// the stream is then made in one piece, and still reads back.
TEST(ZlibBands, RowsTooLongForOneBlockFallBackToOneStream) {
  ZlibBands::Encoder encoder(2);
  constexpr std::size_t kRowBytes = 200000;
  const auto source = bytesOf(Kind::kSmallNoise, 4 * kRowBytes, kRowBytes, 5);
  std::vector<std::uint8_t> data, zlib;
  const std::size_t size = encoder.compress(
      4, kRowBytes,
      [&](std::uint32_t first, std::uint32_t count, std::uint8_t* out) {
        std::memcpy(out, source.data() + first * kRowBytes, count * kRowBytes);
      },
      data, zlib);
  EXPECT_FALSE(encoder.wasBanded());
  EXPECT_TRUE(inflated(zlib, size, source.size()) == source);
}

TEST(ZlibBands, Adler32OfTwoPiecesCombines) {
  const auto data = bytesOf(Kind::kNoise, 200000, 1, 9);
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{65520},
                                std::size_t{65521}, std::size_t{131100}, data.size()}) {
    const auto first = static_cast<std::uint32_t>(libdeflate_adler32(1, data.data(), cut));
    const auto second =
        static_cast<std::uint32_t>(libdeflate_adler32(1, data.data() + cut, data.size() - cut));
    EXPECT_EQ(ZlibBands::adler32Combine(first, second, data.size() - cut),
              libdeflate_adler32(1, data.data(), data.size()))
        << "cut at " << cut;
  }
}

// The end found is where zlib's own inflater stops reading, to the bit.
TEST(DeflateEnd, FindsTheBitWhereInflateStops) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  ASSERT_NE(compressor, nullptr);
  int found = 0;
  for (const Kind kind : kKinds) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      const auto source = bytesOf(kind, 100 + seed * 733, 4705, seed);
      std::vector<std::uint8_t> raw(libdeflate_deflate_compress_bound(compressor, source.size()));
      raw.resize(libdeflate_deflate_compress(compressor, source.data(), source.size(), raw.data(),
                                             raw.size()));
      ASSERT_FALSE(raw.empty());
      z_stream z{};
      ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
      std::vector<std::uint8_t> out(source.size());
      z.next_in = raw.data();
      z.avail_in = static_cast<uInt>(raw.size());
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      // Block by block, so that zlib stops right after the last block's end
      // code, before it skips to the byte boundary.
      int rc = Z_OK;
      do {
        rc = inflate(&z, Z_BLOCK);
      } while (rc == Z_OK && (z.data_type & 192) != 192);
      ASSERT_TRUE(rc == Z_OK || rc == Z_STREAM_END);
      const std::size_t stop = z.total_in * 8 - static_cast<std::size_t>(z.data_type & 7);
      inflateEnd(&z);
      const auto end = DeflateEnd::singleBlockBits(raw.data(), raw.size());
      if (!end) continue;  // only ever "cannot tell", never a wrong place
      EXPECT_EQ(*end, stop) << "kind " << static_cast<int>(kind) << " seed " << seed;
      ++found;
    }
  }
  libdeflate_free_compressor(compressor);
  EXPECT_GT(found, 150);  // of 200: the usual streams are told
}

TEST(DeflateEnd, SaysNothingWhereTheEndCannotBeTold) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  ASSERT_NE(compressor, nullptr);
  const auto big = bytesOf(Kind::kSmallNoise, 400000, 1, 2);
  std::vector<std::uint8_t> several(libdeflate_deflate_compress_bound(compressor, big.size()));
  several.resize(libdeflate_deflate_compress(compressor, big.data(), big.size(), several.data(),
                                             several.size()));
  libdeflate_free_compressor(compressor);
  ASSERT_FALSE(several.empty());
  const std::vector<std::uint8_t> cases[] = {
      several,                               // many blocks: the first is not the final one
      {0x03, 0x00},                          // fixed codes: the end code is all zero bits
      {},                                    // nothing
      {0x05},                                // a dynamic header cut short
      {0x05, 0xff, 0xff, 0xff, 0xff, 0xff},  // a malformed header
  };
  for (const auto& bytes : cases) {
    EXPECT_FALSE(DeflateEnd::singleBlockBits(bytes.data(), bytes.size()).has_value())
        << bytes.size() << " bytes";
  }
}

}  // namespace
