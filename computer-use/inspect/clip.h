#pragma once
// The one text-clipping rule: by user-perceived characters (extended
// grapheme clusters) and by bytes, with "…" appended to a clipped text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Inspect {

inline constexpr std::int64_t titleLimit = 300;  // titles and descriptions
inline constexpr std::int64_t valueLimit = 500;  // element values

// A clip's limits: so many characters, and within them so many bytes. A few
// characters can take any number of bytes (a letter may carry thousands of
// combining marks), so the bytes bound what one text can cost.
struct ClipLimit {
  std::int64_t characters;
  std::size_t bytes;
};
// Titles and descriptions (of elements and windows), app names and ids.
inline constexpr ClipLimit titleClip{titleLimit, 2400};
inline constexpr ClipLimit valueClip{valueLimit, 4000};
// Action names: real ones are a word or two.
inline constexpr ClipLimit actionClip{64, 256};

// Nothing for no text or an empty one; the text unchanged when it has at most
// limit characters; otherwise its first limit characters and "…". Ill-formed
// UTF-8 is cut like U+FFFD and kept as it is (the JSON layer repairs it).
[[nodiscard]] std::optional<std::string> clip(std::optional<std::string_view> text,
                                              std::int64_t limit);

// The same within limit.bytes as well: the "…" follows the first characters
// that fit both limits. When the first character alone has more bytes, it is
// cut where a code point begins.
[[nodiscard]] std::optional<std::string> clip(std::optional<std::string_view> text,
                                              ClipLimit limit);

}  // namespace Inspect
