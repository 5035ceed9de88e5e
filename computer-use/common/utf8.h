#pragma once
// UTF-8 checks for text that comes from other apps (window titles, element
// names), which can hold any bytes.

#include <string>
#include <string_view>

namespace Utf8 {

// Whether the bytes are well-formed UTF-8.
[[nodiscard]] bool valid(std::string_view bytes);
// The bytes with every ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string repair(std::string_view bytes);

}  // namespace Utf8
