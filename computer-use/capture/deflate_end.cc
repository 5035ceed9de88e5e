#include "capture/deflate_end.h"

#include <array>

namespace {

// Reads bits in deflate's order (from each byte's least significant bit);
// past the end it reads nothing and says so.
class Bits {
 public:
  Bits(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::optional<std::uint32_t> take(unsigned count) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i, ++at_) {
      if (at_ / 8 >= size_) return std::nullopt;
      value |= static_cast<std::uint32_t>((data_[at_ / 8] >> (at_ % 8)) & 1u) << i;
    }
    return value;
  }
  [[nodiscard]] bool bit(std::size_t at) const { return ((data_[at / 8] >> (at % 8)) & 1u) != 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

constexpr unsigned kMaxCodeBits = 15;

// A canonical Huffman code given by its code lengths, decoded bit by bit
// (only the block header is read this way: a few hundred symbols).
struct Code {
  std::array<std::uint16_t, kMaxCodeBits + 1> count{};
  std::array<std::uint16_t, 320> symbols{};

  bool build(const std::uint8_t* lengths, unsigned n) {
    count = {};
    for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    std::array<std::uint16_t, kMaxCodeBits + 2> offset{};
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
      offset[len + 1] = static_cast<std::uint16_t>(offset[len] + count[len]);
    }
    for (unsigned s = 0; s < n; ++s) {
      if (lengths[s] != 0) symbols[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
    return true;
  }

  std::optional<unsigned> decode(Bits& bits) const {
    int code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
      const auto bit = bits.take(1);
      if (!bit) return std::nullopt;
      code |= static_cast<int>(*bit);
      const int n = count[len];
      if (code - n < first) return symbols[static_cast<std::size_t>(index + (code - first))];
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return std::nullopt;
  }
};

// The end-of-block code of a dynamic block as it lies in the stream, first
// bit first; empty when the header is malformed.
std::optional<std::pair<std::uint32_t, unsigned>> endOfBlockCode(Bits& bits) {
  const auto hlit = bits.take(5), hdist = bits.take(5), hclen = bits.take(4);
  if (!hlit || !hdist || !hclen) return std::nullopt;
  static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::array<std::uint8_t, 19> lengthLengths{};
  for (unsigned i = 0; i < *hclen + 4; ++i) {
    const auto len = bits.take(3);
    if (!len) return std::nullopt;
    lengthLengths[kOrder[i]] = static_cast<std::uint8_t>(*len);
  }
  Code lengthCode;
  lengthCode.build(lengthLengths.data(), 19);
  const unsigned total = *hlit + 257 + *hdist + 1;
  std::array<std::uint8_t, 320> lengths{};
  for (unsigned n = 0; n < total;) {
    const auto symbol = lengthCode.decode(bits);
    if (!symbol) return std::nullopt;
    if (*symbol < 16) {
      lengths[n++] = static_cast<std::uint8_t>(*symbol);
      continue;
    }
    std::uint8_t value = 0;
    std::optional<std::uint32_t> repeat;
    if (*symbol == 16) {
      if (n == 0) return std::nullopt;
      value = lengths[n - 1];
      repeat = bits.take(2);
      if (repeat) *repeat += 3;
    } else {
      repeat = bits.take(*symbol == 17 ? 3 : 7);
      if (repeat) *repeat += *symbol == 17 ? 3 : 11;
    }
    if (!repeat || n + *repeat > total) return std::nullopt;
    for (std::uint32_t i = 0; i < *repeat; ++i) lengths[n++] = value;
  }
  // Canonical code of symbol 256: the first code of its length plus the
  // number of lower symbols of that length.
  const unsigned eobLength = lengths[256];
  if (eobLength == 0) return std::nullopt;
  std::array<std::uint32_t, kMaxCodeBits + 1> count{};
  for (unsigned s = 0; s < *hlit + 257; ++s) ++count[lengths[s]];
  count[0] = 0;
  std::uint32_t next = 0;
  for (unsigned len = 1; len < eobLength; ++len) next = (next + count[len]) << 1;
  for (unsigned s = 0; s < 256; ++s) next += lengths[s] == eobLength;
  // Codes go into the stream from their most significant bit.
  std::uint32_t streamOrder = 0;
  for (unsigned i = 0; i < eobLength; ++i) {
    streamOrder |= ((next >> (eobLength - 1 - i)) & 1u) << i;
  }
  return std::pair{streamOrder, eobLength};
}

}  // namespace

namespace DeflateEnd {

std::optional<std::size_t> singleBlockBits(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return std::nullopt;
  Bits bits(data, size);
  const auto final = bits.take(1), type = bits.take(2);
  if (!final || !type || *final != 1) return std::nullopt;
  if (*type == 0) return size * 8;  // stored: ends on a byte boundary
  if (*type != 2) return std::nullopt;
  const auto eob = endOfBlockCode(bits);
  if (!eob) return std::nullopt;
  const auto [code, length] = *eob;
  // The block ends with its end-of-block code; only zero bits follow it in
  // the last byte. Exactly one such place must exist.
  std::optional<std::size_t> end;
  const std::size_t last = size * 8;
  for (std::size_t candidate = last; candidate + 8 > last && candidate >= length; --candidate) {
    bool zerosAfter = true;
    for (std::size_t b = candidate; b < last && zerosAfter; ++b) zerosAfter = !bits.bit(b);
    if (!zerosAfter) break;  // earlier candidates would have this one-bit after them too
    bool matches = true;
    for (unsigned i = 0; i < length && matches; ++i) {
      matches = bits.bit(candidate - length + i) == (((code >> i) & 1u) != 0);
    }
    if (!matches) continue;
    if (end) return std::nullopt;
    end = candidate;
  }
  return end;
}

}  // namespace DeflateEnd
