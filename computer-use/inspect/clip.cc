#include "inspect/clip.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace Inspect {
namespace {

constexpr std::string_view ellipsis = "\u2026";

// The byte offset after the first limit characters, or nothing when the text
// has at most limit characters.
using Cut = std::optional<std::size_t>;

// ASCII has one multi-byte cluster only: CR LF.
Cut asciiCut(std::string_view text, std::int64_t limit) {
  std::size_t i = 0;
  for (std::int64_t count = 0; i < text.size(); ++count) {
    if (count == limit) return i;
    i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
  }
  return std::nullopt;
}

// Only when ICU's data is missing: code points stand in for clusters.
Cut codePointCut(std::string_view text, std::int64_t limit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  for (std::int64_t count = 0; i < length; ++count) {
    if (count == limit) return static_cast<std::size_t>(i);
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    (void)c;
  }
  return std::nullopt;
}

// Creating a character break iterator loads rules and costs far more than
// using one, so each thread keeps its own (iterators are not thread-safe).
icu::BreakIterator* characterIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return iterator.get();
}

Cut clusterCut(std::string_view text, std::int64_t limit) {
  icu::BreakIterator* iterator = characterIterator();
  if (iterator == nullptr) return codePointCut(text, limit);
  UErrorCode status = U_ZERO_ERROR;
  // Over the UTF-8 bytes directly, so that boundaries are byte offsets.
  UText* utext =
      utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return codePointCut(text, limit);
  iterator->setText(utext, status);
  Cut cut;
  if (U_FAILURE(status)) {
    cut = codePointCut(text, limit);
  } else {
    std::int32_t end = iterator->first();
    for (std::int64_t count = 0; count < limit && end != icu::BreakIterator::DONE; ++count) {
      end = iterator->next();
    }
    if (end != icu::BreakIterator::DONE && static_cast<std::size_t>(end) < text.size()) {
      cut = static_cast<std::size_t>(end);
    }
  }
  // The iterator keeps a shallow clone of the text; point it away from our
  // bytes before they go.
  iterator->setText(icu::UnicodeString());
  utext_close(utext);
  return cut;
}

}  // namespace

std::optional<std::string> clip(std::optional<std::string_view> text, std::int64_t limit) {
  if (!text || text->empty()) return std::nullopt;
  limit = std::max<std::int64_t>(limit, 0);
  // A character takes at least one byte: short texts need no counting.
  if (text->size() <= static_cast<std::uint64_t>(limit)) return std::string(*text);
  bool ascii = std::all_of(text->begin(), text->end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  Cut cut = ascii ? asciiCut(*text, limit) : clusterCut(*text, limit);
  if (!cut) return std::string(*text);
  std::string clipped;
  clipped.reserve(*cut + ellipsis.size());
  clipped.append(text->substr(0, *cut)).append(ellipsis);
  return clipped;
}

}  // namespace Inspect
