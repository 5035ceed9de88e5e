#include "inspect/clip.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace Inspect {
namespace {

constexpr std::string_view ellipsis = "\u2026";

// The byte offset after the first characters that fit both limits, or
// nothing when the whole text fits.
using Cut = std::optional<std::size_t>;

// Where a code point begins, at or before offset (ill-formed bytes count as
// code points of their own).
std::size_t codePointStart(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  std::size_t start = offset;
  while (start > 0 && offset - start < 3 &&
         (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  return (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 ? offset : start;
}

// Walks the character boundaries that next gives (each call the one after
// the last; at the end, text.size()).
template <typename Next>
Cut cutAt(std::string_view text, ClipLimit limit, Next next) {
  std::size_t at = 0;
  for (std::int64_t count = 0; at < text.size(); ++count) {
    if (count == limit.characters) return at;
    std::size_t after = next();
    if (after > limit.bytes) return at > 0 ? at : codePointStart(text, limit.bytes);
    at = after;
  }
  return std::nullopt;
}

// ASCII has one multi-byte cluster only: CR LF.
Cut asciiCut(std::string_view text, ClipLimit limit) {
  std::size_t i = 0;
  return cutAt(text, limit, [&] {
    i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    return i;
  });
}

// Only when ICU's data is missing: code points stand in for clusters.
Cut codePointCut(std::string_view text, ClipLimit limit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  return cutAt(text, limit, [&] {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    (void)c;
    return static_cast<std::size_t>(i);
  });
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

Cut clusterCut(std::string_view text, ClipLimit limit) {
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
    iterator->first();
    cut = cutAt(text, limit, [&] {
      std::int32_t end = iterator->next();
      return end == icu::BreakIterator::DONE ? text.size() : static_cast<std::size_t>(end);
    });
  }
  // The iterator keeps a shallow clone of the text; point it away from our
  // bytes before they go.
  iterator->setText(icu::UnicodeString());
  utext_close(utext);
  return cut;
}

}  // namespace

std::optional<std::string> clip(std::optional<std::string_view> text, std::int64_t limit) {
  return clip(text, ClipLimit{limit, std::numeric_limits<std::size_t>::max()});
}

std::optional<std::string> clip(std::optional<std::string_view> text, ClipLimit limit) {
  if (!text || text->empty()) return std::nullopt;
  limit.characters = std::max<std::int64_t>(limit.characters, 0);
  // A character takes at least one byte: short texts need no counting.
  if (text->size() <= static_cast<std::uint64_t>(limit.characters) && text->size() <= limit.bytes) {
    return std::string(*text);
  }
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
