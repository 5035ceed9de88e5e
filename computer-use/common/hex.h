#pragma once
// Byte strings as hexadecimal text: the launch token and code hashes.

#include <optional>
#include <string>
#include <string_view>

// Decodes pairs of hex digits (0-9, a-f, A-F) into bytes. An odd length or any
// other byte gives nothing; the empty text gives the empty byte string.
[[nodiscard]] std::optional<std::string> hexString(std::string_view text);

// Each byte as two lower-case hex digits, in order, without separators.
[[nodiscard]] std::string hex(std::string_view bytes);
