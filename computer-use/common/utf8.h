#pragma once
// UTF-8 checks for text that comes from other apps (window titles, element
// names), which can hold any bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace Utf8 {

// Whether the bytes are well-formed UTF-8.
[[nodiscard]] bool valid(std::string_view bytes);
// The bytes with every ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string repair(std::string_view bytes);
// The same, ending before the first character that would take it past most
// bytes: each replacement takes three bytes where the ill-formed part may
// have taken one, so a repaired text can be three times as long as its bytes.
[[nodiscard]] std::string repair(std::string_view bytes, std::size_t most);

}  // namespace Utf8
