/*
 * Checks or repairs UTF-8 one character at a time with ICU's macros, passing ASCII bytes straight
 * through. Both loops advance at least one byte per step, so they end on any input.
 */
#include "common/utf8.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace Utf8 {

bool valid(std::string_view bytes) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::int32_t length = static_cast<std::int32_t>(bytes.size());
  // A size past the signed 32-bit range does not survive the round trip (2^32 + 5 becomes 5), so
  // such text counts as invalid.
  if (static_cast<std::size_t>(length) != bytes.size()) return false;
  std::int32_t i = 0;
  while (i < length) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// No input byte yields more than three output bytes, so this bound never cuts the text.
std::string repair(std::string_view bytes) { return repair(bytes, bytes.size() * 3); }

std::string repair(std::string_view bytes, std::size_t most) {
  std::string out;
  out.reserve(std::min(bytes.size(), most));
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (s[i] < 0x80) {
      if (out.size() + 1 > most) break;
      out.push_back(static_cast<char>(s[i++]));
      continue;
    }
    // Decode within a window that fits ICU's 32-bit index, whatever the size.
    std::size_t window = std::min<std::size_t>(bytes.size() - i, 8);
    std::int32_t j = 0;
    UChar32 c;
    U8_NEXT_OR_FFFD(s + i, j, static_cast<std::int32_t>(window), c);
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(buffer, n, c);  // c is a valid code point or U+FFFD
    // Tested before appending, so no character is split: with most at 4, "ab€" gives "ab".
    if (out.size() + static_cast<std::size_t>(n) > most) break;
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    i += static_cast<std::size_t>(j);
  }
  return out;
}

}  // namespace Utf8
