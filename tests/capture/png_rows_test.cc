#include "capture/png_rows.h"

#include <gtest/gtest.h>

namespace {

std::uint8_t filterOf(const std::vector<std::uint8_t>& rows, std::uint32_t width,
                      std::uint32_t channels, std::uint32_t y) {
  return rows[y * (static_cast<std::size_t>(width) * channels + 1)];
}

Image rgb(std::uint32_t width, std::uint32_t height,
          std::uint8_t (*value)(std::uint32_t x, std::uint32_t y)) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = 3;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width * 3; ++x) image.pixels.push_back(value(x, y));
  }
  return image;
}

std::uint8_t scrambled(std::uint32_t x) { return static_cast<std::uint8_t>(x * 2654435761u >> 13); }

// Sub along smooth rows, Up down smooth columns, None where neither helps
// or where the bytes repeat their neighbours exactly (flat areas and text,
// left to deflate's matches).
TEST(PngRows, ChoosesTheFilterThatFitsTheContent) {
  struct Case {
    const char* name;
    Image image;
    std::uint8_t filter;  // of every row after the first
  };
  const Case cases[] = {
      {"horizontal ramps",
       rgb(64, 8,
           [](std::uint32_t x, std::uint32_t y) {
             return static_cast<std::uint8_t>(x / 3 * 2 + scrambled(y));
           }),
       PngRows::kSub},
      {"vertical ramps",
       rgb(64, 8,
           [](std::uint32_t x, std::uint32_t y) {
             return static_cast<std::uint8_t>(scrambled(x) + y * 2);
           }),
       PngRows::kUp},
      // Near zero either way round, jumping between neighbours.
      {"checkerboard around zero",
       rgb(64, 8,
           [](std::uint32_t x, std::uint32_t y) {
             return static_cast<std::uint8_t>((x / 3 + y) % 2 ? 3 : 253);
           }),
       PngRows::kNone},
      {"rows of one colour",
       rgb(64, 8, [](std::uint32_t, std::uint32_t y) { return scrambled(y); }), PngRows::kNone},
      {"columns of one colour",
       rgb(64, 8, [](std::uint32_t x, std::uint32_t) { return scrambled(x); }), PngRows::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> rows;
    PngRows::filter(c.image, 3, rows);
    ASSERT_EQ(rows.size(), (64u * 3 + 1) * 8);
    for (std::uint32_t y = 1; y < 8; ++y) EXPECT_EQ(filterOf(rows, 64, 3, y), c.filter) << y;
  }
}

TEST(PngRows, DroppingAlphaKeepsTheColourBytes) {
  Image image;
  image.width = 3;
  image.height = 1;
  image.channels = 4;
  image.pixels = {10, 20, 30, 255, 12, 22, 32, 255, 14, 24, 34, 255};
  std::vector<std::uint8_t> rows;
  PngRows::filter(image, 3, rows);
  // A smooth ramp, so Sub wins over the alpha-free bytes.
  const std::vector<std::uint8_t> expected = {PngRows::kSub, 10, 20, 30, 2, 2, 2, 2, 2, 2};
  EXPECT_EQ(rows, expected);
}

}  // namespace
