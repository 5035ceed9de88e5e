#pragma once
// Where a raw deflate stream of exactly one block ends, to the bit. Streams
// compressed apart can then be joined into one: the first's final-block flag
// is cleared and the next starts after an empty stored block.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace DeflateEnd {

// The length in bits of `data`, one final deflate block followed by zero
// padding. Empty when the stream holds more than one block, is cut short, or
// its end cannot be told from the padding (an end-of-block code of zero bits
// only, as in a fixed-code block).
[[nodiscard]] std::optional<std::size_t> singleBlockBits(const std::uint8_t* data,
                                                         std::size_t size);

}  // namespace DeflateEnd
