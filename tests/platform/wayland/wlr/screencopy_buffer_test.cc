/*
 * Covers the steps between a compositor's buffer offers and an upright image: translating the
 * format for pixman, picking an offer whose layout can be read, and reversing the row order.
 * Offers are tried in the order given, and an unusable one is passed over, not treated as a
 * failure of the whole list.
 */
#include "platform/wayland/wlr/screencopy_buffer.h"

#include <gtest/gtest.h>

namespace {

// wl_shm gives these two formats the small codes 0 and 1; the others use their four-character
// codes.
constexpr std::uint32_t kArgb = 0;
constexpr std::uint32_t kXrgb = 1;
constexpr std::uint32_t kXbgr = 0x34324258;    // 'XB24'
constexpr std::uint32_t kRgb565 = 0x36314752;  // 'RG16'

TEST(ScreencopyBuffer, ReadsThe32BitFormatsOnly) {
  // ARGB maps to a format without alpha, so the captured image reads as opaque.
  EXPECT_EQ(screencopyPixmanFormat(kArgb), PIXMAN_x8r8g8b8);
  EXPECT_EQ(screencopyPixmanFormat(kXrgb), PIXMAN_x8r8g8b8);
  EXPECT_EQ(screencopyPixmanFormat(kXbgr), PIXMAN_x8b8g8r8);
  EXPECT_EQ(screencopyPixmanFormat(0x34324241), PIXMAN_x8b8g8r8);  // 'AB24'
  EXPECT_FALSE(screencopyPixmanFormat(kRgb565).has_value());
  EXPECT_FALSE(screencopyPixmanFormat(0xffffffff).has_value());
}

TEST(ScreencopyBuffer, ChoosesTheFirstReadableOfferWithinBounds) {
  struct Case {
    const char* name;
    std::vector<ScreencopyOffer> offers;
    std::optional<std::uint32_t> chosenFormat;
  };
  // A row of 640 pixels needs 2560 bytes: 2816 passes as padding, 2556 is one pixel short, and
  // 2562 is no multiple of 4. The huge stride times two rows is 2^32, which would wrap to 0 in
  // 32-bit arithmetic.
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"plain", {{kXrgb, 640, 480, 2560}}, kXrgb},
      {"padded rows", {{kArgb, 640, 480, 2816}}, kArgb},
      {"unreadable format first", {{kRgb565, 640, 480, 1280}, {kXbgr, 640, 480, 2560}}, kXbgr},
      {"stride shorter than a row", {{kXrgb, 640, 480, 2556}}, std::nullopt},
      {"stride not whole pixels", {{kXrgb, 640, 480, 2562}}, std::nullopt},
      {"no width", {{kXrgb, 0, 480, 2560}}, std::nullopt},
      {"no height", {{kXrgb, 640, 0, 2560}}, std::nullopt},
      {"side too long",
       {{kXrgb, kMaxScreencopySide + 1, 1, (kMaxScreencopySide + 1) * 4}},
       std::nullopt},
      {"too many bytes", {{kXrgb, 16384, 16384, 16384 * 4}}, std::nullopt},
      {"a huge stride", {{kXrgb, 1, 2, 0x80000000u}}, std::nullopt},
      {"bad offer then good", {{kXrgb, 640, 480, 4}, {kXrgb, 640, 480, 2560}}, kXrgb},
  };
  for (const Case& c : cases) {
    const auto chosen = chooseScreencopyOffer(c.offers);
    ASSERT_EQ(chosen.has_value(), c.chosenFormat.has_value()) << c.name;
    if (chosen) {
      EXPECT_EQ(chosen->format, *c.chosenFormat) << c.name;
    }
  }
}

TEST(ScreencopyBuffer, FlipRowsTurnsTheImageUpsideDown) {
  // Odd heights have a middle row that must stay in place, and height 1 must come back unchanged.
  for (std::uint32_t height : {1u, 2u, 3u, 4u}) {
    const std::uint32_t stride = 8;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(height) * stride);
    // At most 32 bytes are filled, so each value is unique and a misplaced byte shows up.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> flipped = rows;
    flipRows(flipped.data(), height, stride);
    for (std::uint32_t r = 0; r < height; ++r) {
      for (std::uint32_t b = 0; b < stride; ++b) {
        EXPECT_EQ(flipped[r * stride + b], rows[(height - 1 - r) * stride + b])
            << "height " << height << " row " << r;
      }
    }
  }
}

}  // namespace
