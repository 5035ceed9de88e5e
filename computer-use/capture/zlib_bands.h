#pragma once
// One zlib stream made of bands of rows that are compressed on several cores
// at once. libdeflate cannot continue a stream, so each band is a raw deflate
// stream of its own: its final flag is cleared and an empty stored block
// brings the next band to a byte boundary, where it starts. Bands only lose
// the matches that would reach back into the band before.

#include <libdeflate.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ZlibBands {

// Writes rows first .. first + count - 1 to `out`; called from several threads
// at once, for different rows.
using FillRows = std::function<void(std::uint32_t first, std::uint32_t count, std::uint8_t* out)>;

// Adler-32 of two pieces of data from the checksums of each and the length of
// the second.
[[nodiscard]] std::uint32_t adler32Combine(std::uint32_t first, std::uint32_t second,
                                           std::size_t secondLength);

// Keeps its compressors and buffers from one stream to the next. Not for use
// by several threads at once.
class Encoder {
 public:
  // `threads` 0 takes the machine's cores (at most a few); 1 works alone.
  explicit Encoder(unsigned threads = 0);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Fills `data` (rows x rowBytes bytes) through `fill` and compresses it at
  // libdeflate's fastest level into the start of `zlib`, which grows as
  // needed but never shrinks; the stream's length. Throws std::bad_alloc
  // when memory runs out and std::runtime_error when libdeflate fails.
  [[nodiscard]] std::size_t compress(std::uint32_t rows, std::size_t rowBytes, const FillRows& fill,
                                     std::vector<std::uint8_t>& data,
                                     std::vector<std::uint8_t>& zlib);

  // Gives back the memory kept for the bands.
  void releaseBuffers() { slots_ = {}; }

  // How often bands of the last stream were made again in halves, and
  // whether it was made in bands at all.
  [[nodiscard]] unsigned splitBands() const { return splits_; }
  [[nodiscard]] bool wasBanded() const { return banded_; }

 private:
  struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;
  struct Piece;

  libdeflate_compressor& compressor(unsigned worker);
  std::size_t whole(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& zlib);
  bool split(libdeflate_compressor& c, const std::uint8_t* data, std::size_t length,
             std::size_t rowBytes, std::vector<Piece>& pieces);

  unsigned threads_;
  std::vector<Compressor> compressors_;
  std::vector<std::uint8_t> slots_;
  std::atomic<unsigned> splits_{0};
  std::size_t bandBytes_;
  unsigned cleanStreams_ = 0;
  bool banded_ = false;
};

}  // namespace ZlibBands
