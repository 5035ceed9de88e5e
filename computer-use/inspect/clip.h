#pragma once
// The one text-clipping rule: by user-perceived characters (extended
// grapheme clusters), with "…" appended to a clipped text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Inspect {

inline constexpr std::int64_t titleLimit = 300;  // titles and descriptions
inline constexpr std::int64_t valueLimit = 500;  // element values

// Nothing for no text or an empty one; the text unchanged when it has at most
// limit characters; otherwise its first limit characters and "…". Ill-formed
// UTF-8 is cut like U+FFFD and kept as it is (the JSON layer repairs it).
[[nodiscard]] std::optional<std::string> clip(std::optional<std::string_view> text,
                                              std::int64_t limit);

}  // namespace Inspect
