/*
 * Reads PNG files and Base64 text back into plain values, so that a test can compare what was
 * encoded with what went in. decodePng first walks the chunks itself, because libpng's simplified
 * API does not list them, and then lets libpng decode the pixels. readPngFile takes a path and
 * keeps just the size and RGB bytes. Input that cannot be decoded gives an empty optional.
 */
#pragma once
// Test helpers: PNG files decoded with libpng, Base64 decoded with OpenSSL.

#include <openssl/evp.h>
#include <png.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colorType = -1;               // from IHDR
  std::vector<std::string> chunks;  // chunk types in file order
  std::vector<std::uint8_t> rgba;   // decoded pixels, 4 bytes each

  // Packed as 0xRRGGBBAA. With width 3, pixel (1, 2) starts at byte (2 * 3 + 1) * 4 = 28. The
  // coordinates are not checked against the size.
  std::uint32_t pixel(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return std::uint32_t{rgba[i]} << 24 | std::uint32_t{rgba[i + 1]} << 16 |
           std::uint32_t{rgba[i + 2]} << 8 | rgba[i + 3];
  }
};

inline std::uint32_t bigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Absent when libpng does not accept the bytes as a PNG file.
inline std::optional<DecodedPng> decodePng(const std::vector<std::uint8_t>& file) {
  DecodedPng out;
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) return {};
  // Besides its data a chunk has 12 bytes: length, type and CRC, 4 each. An IHDR at 8 with 13
  // bytes of data puts the next chunk at 33.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = bigEndian32(&file[at]);
    out.chunks.emplace_back(reinterpret_cast<const char*>(&file[at + 4]), 4);
    // Width, height and bit depth take the first 9 bytes of the data, so the colour type is byte
    // 9.
    if (out.chunks.back() == "IHDR" && at + 8 + 10 <= file.size()) out.colorType = file[at + 8 + 9];
    at += 12 + static_cast<std::size_t>(length);
  }

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  // Set between the two libpng calls, because PNG_IMAGE_SIZE depends on it. RGBA also gives files
  // without alpha an alpha of 0xff.
  image.format = PNG_FORMAT_RGBA;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  return out;
}

// A PNG file's pixels as RGB, 3 bytes each.
struct RgbPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
  [[nodiscard]] std::array<int, 3> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Absent when libpng cannot read the file as a PNG.
inline std::optional<RgbPicture> readPngFile(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  RgbPicture picture;
  picture.width = image.width;
  picture.height = image.height;
  // The zero fill matters: with no background passed below, libpng composes transparent pixels
  // onto this buffer, so onto black.
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

inline std::optional<std::vector<std::uint8_t>> decodeBase64(const std::string& text) {
  if (text.size() % 4 != 0) return {};
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts padding as zero bytes: "TWE=" returns 3, and its one '=' brings the
  // result down to 2.
  std::size_t fill = 0;
  while (fill < 2 && fill < text.size() && text[text.size() - 1 - fill] == '=') ++fill;
  bytes.resize(static_cast<std::size_t>(n) - fill);
  return bytes;
}
