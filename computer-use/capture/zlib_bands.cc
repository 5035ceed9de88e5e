#include "capture/zlib_bands.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "capture/deflate_end.h"

namespace {

// A band must be a single block (see DeflateEnd). libdeflate's fastest level
// ends its blocks after at most 64 KiB of input, earlier on data with few
// matches; a band that comes out as several blocks is made again in halves.
// Every band has its own code tables, so bands not much smaller than blocks
// keep the stream about as small as one made in one piece. The size adapts:
// halved after a stream where many bands were made again, tried larger
// after several streams where none was.
constexpr std::size_t kLargestBand = 60 * 1024;
constexpr std::size_t kSmallestBand = 8 * 1024;
constexpr unsigned kCleanStreamsBeforeGrowing = 8;
constexpr int kLevel = 1;
constexpr unsigned kMaxThreads = 4;
constexpr std::uint32_t kAdlerBase = 65521;

// What a band became: a raw deflate stream of one block (or, for the last
// band, of any number) and the checksum of its input.
struct Compressed {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  std::size_t endBits = 0;
  std::size_t length = 0;
  std::uint32_t adler = 1;
};

void put(std::vector<std::uint8_t>& out, std::size_t& at, const std::uint8_t* bytes,
         std::size_t size) {
  if (size) std::memcpy(out.data() + at, bytes, size);
  at += size;
}

}  // namespace

namespace ZlibBands {

std::uint32_t adler32Combine(std::uint32_t first, std::uint32_t second, std::size_t secondLength) {
  // Each running sum of the second piece grows by the first piece's sum,
  // less the initial 1 that both start with.
  const std::uint64_t a1 = first & 0xffffu, b1 = first >> 16;
  const std::uint64_t a2 = second & 0xffffu, b2 = second >> 16;
  const std::uint64_t n = secondLength % kAdlerBase;
  const std::uint64_t a = (a1 + a2 + kAdlerBase - 1) % kAdlerBase;
  const std::uint64_t b = (b1 + b2 + n * ((a1 + kAdlerBase - 1) % kAdlerBase)) % kAdlerBase;
  return static_cast<std::uint32_t>(b << 16 | a);
}

struct Encoder::Piece {
  std::vector<std::uint8_t> bytes;
  Compressed band;
};

Encoder::Encoder(unsigned threads) : threads_(threads), bandBytes_(kLargestBand) {
  if (threads_ == 0) threads_ = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
}

Encoder::~Encoder() = default;

libdeflate_compressor& Encoder::compressor(unsigned worker) {
  while (compressors_.size() <= worker) {
    compressors_.emplace_back(libdeflate_alloc_compressor(kLevel));
    if (!compressors_.back()) {
      compressors_.pop_back();
      throw std::bad_alloc();
    }
  }
  return *compressors_[worker];
}

std::size_t Encoder::whole(const std::uint8_t* data, std::size_t length,
                           std::vector<std::uint8_t>& zlib) {
  libdeflate_compressor& c = compressor(0);
  const std::size_t bound = libdeflate_zlib_compress_bound(&c, length);
  if (zlib.size() < bound) zlib.resize(bound);
  const std::size_t size = libdeflate_zlib_compress(&c, data, length, zlib.data(), zlib.size());
  if (size == 0) throw std::runtime_error("libdeflate could not compress");
  return size;
}

// A band that did not compress to one block, in halves until each is.
bool Encoder::split(libdeflate_compressor& c, const std::uint8_t* data, std::size_t length,
                    std::size_t rowBytes, std::vector<Piece>& pieces) {
  Piece piece;
  piece.bytes.resize(libdeflate_deflate_compress_bound(&c, length));
  piece.band.size =
      libdeflate_deflate_compress(&c, data, length, piece.bytes.data(), piece.bytes.size());
  const auto bits = piece.band.size
                        ? DeflateEnd::singleBlockBits(piece.bytes.data(), piece.band.size)
                        : std::nullopt;
  if (bits) {
    piece.band.endBits = *bits;
    piece.band.length = length;
    piece.band.adler = libdeflate_adler32(1, data, length);
    pieces.push_back(std::move(piece));
    return true;
  }
  const std::size_t rows = length / rowBytes;
  if (rows < 2) return false;
  ++splits_;
  const std::size_t half = rows / 2 * rowBytes;
  return split(c, data, half, rowBytes, pieces) &&
         split(c, data + half, length - half, rowBytes, pieces);
}

std::size_t Encoder::compress(std::uint32_t rows, std::size_t rowBytes, const FillRows& fill,
                              std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& zlib) {
  splits_ = 0;
  banded_ = false;
  data.resize(rows * rowBytes);
  const auto rowsPerBand = static_cast<std::uint32_t>(
      std::max<std::size_t>(1, bandBytes_ / std::max<std::size_t>(rowBytes, 1)));
  const std::size_t bandCount = (rows + rowsPerBand - 1) / rowsPerBand;
  if (threads_ < 2 || bandCount < 2) {
    fill(0, rows, data.data());
    return whole(data.data(), data.size(), zlib);
  }

  // Everything the workers touch is allocated here first.
  const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(threads_, bandCount));
  for (unsigned w = 0; w < workers; ++w) (void)compressor(w);
  const std::size_t slot =
      libdeflate_deflate_compress_bound(compressors_[0].get(), rowsPerBand * rowBytes);
  if (slots_.size() < slot * bandCount) slots_.resize(slot * bandCount);
  std::vector<Compressed> bands(bandCount);
  // Bands made again in pieces, by the worker that found them not to be one
  // block; if even a single row is not, the stream is made without bands.
  std::vector<std::vector<Piece>> redone(bandCount);
  std::atomic<bool> unbandable{false};

  std::atomic<std::size_t> next{0};
  std::mutex errorLock;
  std::exception_ptr error;
  auto work = [&](unsigned worker) {
    try {
      libdeflate_compressor* c = compressors_[worker].get();
      for (std::size_t i; (i = next++) < bandCount;) {
        const auto first = static_cast<std::uint32_t>(i * rowsPerBand);
        const std::uint32_t count = std::min(rowsPerBand, rows - first);
        std::uint8_t* in = data.data() + first * rowBytes;
        Compressed& band = bands[i];
        band.length = count * rowBytes;
        fill(first, count, in);
        band.adler = libdeflate_adler32(1, in, band.length);
        std::uint8_t* out = slots_.data() + i * slot;
        band.bytes = out;
        band.size = libdeflate_deflate_compress(c, in, band.length, out, slot);
        if (band.size == 0) {
          unbandable = true;
        } else if (i + 1 < bandCount) {
          const auto bits = DeflateEnd::singleBlockBits(out, band.size);
          if (bits) {
            band.endBits = *bits;
          } else if (!split(*c, in, band.length, rowBytes, redone[i])) {
            unbandable = true;
          }
        }
      }
    } catch (...) {
      const std::lock_guard hold(errorLock);
      if (!error) error = std::current_exception();
      next = bandCount;
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned w = 1; w < workers; ++w) {
    try {
      helpers.emplace_back(work, w);
    } catch (const std::system_error&) {
      break;  // the threads there are do all bands
    }
  }
  work(0);
  for (auto& t : helpers) t.join();
  if (error) std::rethrow_exception(error);

  if (unbandable) return whole(data.data(), data.size(), zlib);
  std::vector<Compressed> pieces;
  pieces.reserve(bandCount);
  for (std::size_t i = 0; i < bandCount; ++i) {
    if (redone[i].empty()) {
      pieces.push_back(bands[i]);
      continue;
    }
    for (const Piece& p : redone[i]) {
      pieces.push_back(p.band);
      pieces.back().bytes = p.bytes.data();
    }
  }

  std::size_t bound = 2 + 4;
  for (const auto& p : pieces) bound += p.size + 6;
  if (zlib.size() < bound) zlib.resize(bound);
  std::size_t at = 0;
  zlib[at++] = 0x78;  // deflate with a 32 KiB window
  zlib[at++] = 0x01;  // fastest level; the header's check bits
  std::uint32_t adler = 1;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Compressed& p = pieces[i];
    adler = adler32Combine(adler, p.adler, p.length);
    if (i + 1 == pieces.size()) {
      put(zlib, at, p.bytes, p.size);
      break;
    }
    const std::size_t start = at;
    const std::size_t rest = p.endBits % 8;
    put(zlib, at, p.bytes, p.endBits / 8 + (rest ? 1 : 0));
    zlib[start] &= 0xfe;  // not the final block any more
    // An empty stored block: three zero header bits, zeros to the byte's
    // end (the padding after the block is zero already), length 0.
    if (rest == 0 || rest > 5) zlib[at++] = 0;
    static const std::uint8_t kEmptyStored[4] = {0x00, 0x00, 0xff, 0xff};
    put(zlib, at, kEmptyStored, 4);
  }
  const std::uint8_t check[4] = {
      static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
      static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
  put(zlib, at, check, 4);
  banded_ = true;
  if (splits_ * 4 > bandCount) {
    bandBytes_ = std::max(kSmallestBand, bandBytes_ / 2);
    cleanStreams_ = 0;
  } else if (splits_ == 0 && ++cleanStreams_ >= kCleanStreamsBeforeGrowing) {
    bandBytes_ = std::min(kLargestBand, bandBytes_ * 2);
    cleanStreams_ = 0;
  }
  return at;
}

}  // namespace ZlibBands
