#pragma once
// Text from other apps on its way to a model: characters that can end a line
// or reorder what a reader sees (line and paragraph separators, C1 controls
// such as NEL, bidirectional embeddings, overrides, isolates and marks) are
// written as \uXXXX escapes, so that no app can fake a line or turn text
// around in the model's view.

#include <string>
#include <string_view>

namespace Mcp::TextEscape {

// Whether code point c is one of those characters.
[[nodiscard]] bool layoutControl(char32_t c);

// JSON text (or a quoted JSON string) with each such character, where it
// stands raw, written as its \uXXXX escape. Only valid inside JSON strings,
// which is the only place such bytes can appear in JSON.
[[nodiscard]] std::string json(std::string jsonText);

// A sentence of the helper's for one line of plain text: C0 controls and
// DEL as \n, \t or \u00XX, the characters above as \uXXXX, the rest as it is.
[[nodiscard]] std::string line(std::string_view text);

// A text from another app as a quoted JSON string, the characters above
// escaped too: no text can break a line or pose as another element.
[[nodiscard]] std::string quoted(std::string_view text);

// The same, but a plain word (ASCII letters, digits, "_", "-", ".") stays
// unquoted.
[[nodiscard]] std::string token(std::string_view text);

}  // namespace Mcp::TextEscape
