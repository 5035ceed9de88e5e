#include "capture/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace Base64 {

std::string encode(std::span<const std::uint8_t> bytes) {
  // EVP_EncodeBlock takes an int length: feed it whole groups of 3 bytes at a
  // time so that no "=" fill appears before the end.
  constexpr std::size_t kChunk = 3 * (1u << 20);
  std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
  std::size_t written = 0;
  for (std::size_t offset = 0; offset < bytes.size(); offset += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - offset);
    written += static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + written),
                        bytes.data() + offset, static_cast<int>(n)));
  }
  text.resize(written);
  return text;
}

}  // namespace Base64
