#pragma once
// Standard Base64 text (RFC 4648 alphabet, "=" fill, no line breaks).

#include <cstdint>
#include <span>
#include <string>

namespace Base64 {

[[nodiscard]] std::string encode(std::span<const std::uint8_t> bytes);

}  // namespace Base64
