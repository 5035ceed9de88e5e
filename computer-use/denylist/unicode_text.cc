#include "denylist/unicode_text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace NeverList {
namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool asciiWordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool wordChar(UChar32 c) {
  constexpr std::uint32_t mask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
  return c >= 0 && (U_GET_GC_MASK(c) & mask) != 0;
}

}  // namespace

std::string lowerCase(std::string_view utf8) {
  if (isAscii(utf8)) {
    // In ASCII the full mapping is the simple one, and the same in every
    // locale, so ICU's conversions can be skipped.
    std::string lowered(utf8);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
  }
  // UTF-8 to UTF-8 in one pass, without a detour through UTF-16.
  std::string lowered;
  lowered.reserve(utf8.size() + utf8.size() / 2);
  icu::StringByteSink<std::string> sink(&lowered);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0,
                            icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())),
                            sink, nullptr, status);
  return lowered;
}

void splitWords(std::string_view text, std::vector<std::string_view>& out) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = -1;  // start of the current word, -1 between words
  std::int32_t i = 0;
  while (i < length) {
    std::int32_t at = i;
    bool inWord;
    if (bytes[i] < 0x80) {
      inWord = asciiWordChar(bytes[i]);
      ++i;
    } else {
      UChar32 c;
      U8_NEXT(bytes, i, length, c);  // ill-formed bytes give c < 0, a separator
      inWord = wordChar(c);
    }
    if (inWord && start < 0) start = at;
    if (!inWord && start >= 0) {
      out.push_back(text.substr(start, at - start));
      start = -1;
    }
  }
  if (start >= 0) out.push_back(text.substr(start));
}

}  // namespace NeverList
